#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A small low-latency HLS origin for the tests (python3-aiohttp).

It serves, in real time, a live stream cut from fMP4 fragments that ffmpeg
made beforehand (DIR/init.mp4 and DIR/pN.m4s, each fragment starting with a
key frame): fragment N is part N % PARTS of segment N // PARTS, and a
segment is its parts concatenated.  A part is published every PART seconds
(STARTING parts exist at the start), until the fragments run out and the
playlist ends (EXT-X-ENDLIST).

  GET /live.m3u8[?_HLS_msn=M[&_HLS_part=P]][&_HLS_skip=YES]
      the playlist: the last WINDOW segments, the parts of the last three
      and of the one being made, a preload hint of the next part, server
      control with CAN-BLOCK-RELOAD, PART-HOLD-BACK and CAN-SKIP-UNTIL.  A
      blocking request is held until segment M (part P) exists (503 after
      three target durations); _HLS_part without _HLS_msn is 400; M beyond
      the last segment + 2 is 400; _HLS_skip=YES gives a delta update.
  GET /partM.P.m4s    a part, held until it exists (the preload hint)
  GET /segM.m4s       a whole segment, once complete
  GET /init.mp4       the initialisation section
  GET /stats          what was asked for, as JSON

Listens on 127.0.0.1 at a free port and prints it on the first line of
standard output; ends after TIMEOUT seconds in every case.
"""
import argparse
import asyncio
import json
import os
import sys
import time

from aiohttp import web


class Origin:
    def __init__(self, directory, part_seconds, parts_per_segment, starting, window):
        self.dir = directory
        self.part_seconds = part_seconds
        self.parts_per_segment = parts_per_segment
        self.window = window
        self.fragments = []
        n = 0
        while os.path.exists(os.path.join(directory, "p%d.m4s" % n)):
            with open(os.path.join(directory, "p%d.m4s" % n), "rb") as f:
                self.fragments.append(f.read())
            n += 1
        # Whole segments only.
        usable = len(self.fragments) - len(self.fragments) % parts_per_segment
        self.fragments = self.fragments[:usable]
        with open(os.path.join(directory, "init.mp4"), "rb") as f:
            self.init = f.read()
        self.starting = min(starting, len(self.fragments))
        self.start = time.monotonic()
        self.changed = asyncio.Condition()
        self.stats = {"playlists": 0, "blocking": 0, "delta": 0, "parts": 0,
                      "parts_held": 0, "segments": 0, "bad_requests": 0, "unavailable": 0,
                      "parts_asked": []}

    def published(self):
        elapsed = time.monotonic() - self.start
        return min(len(self.fragments), self.starting + int(elapsed / self.part_seconds))

    def ended(self):
        return self.published() >= len(self.fragments)

    def target(self):
        return int(round(self.part_seconds * self.parts_per_segment + 0.499))

    def playlist(self, skip):
        count = self.published()
        pps = self.parts_per_segment
        complete = count // pps
        first = max(0, complete - self.window)
        seg_seconds = self.part_seconds * pps
        can_skip = 6 * self.target()
        lines = ["#EXTM3U", "#EXT-X-VERSION:9", "#EXT-X-TARGETDURATION:%d" % self.target(),
                 "#EXT-X-PART-INF:PART-TARGET=%.3f" % self.part_seconds,
                 "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=%.3f,CAN-SKIP-UNTIL=%d"
                 % (3 * self.part_seconds, can_skip),
                 "#EXT-X-MEDIA-SEQUENCE:%d" % first]
        skipped = 0
        if skip and not self.ended():
            # Segments that end more than CAN-SKIP-UNTIL before the live edge.
            edge = count * self.part_seconds
            while first + skipped < complete and (first + skipped + 1) * seg_seconds < edge - can_skip:
                skipped += 1
        if skipped:
            lines.append("#EXT-X-SKIP:SKIPPED-SEGMENTS=%d" % skipped)
        else:
            lines.append('#EXT-X-MAP:URI="init.mp4"')
        for msn in range(first + skipped, complete):
            if msn >= complete - 3:
                for p in range(pps):
                    lines.append('#EXT-X-PART:DURATION=%.3f,INDEPENDENT=YES,URI="part%d.%d.m4s"'
                                 % (self.part_seconds, msn, p))
            lines.append("#EXTINF:%.3f," % seg_seconds)
            lines.append("seg%d.m4s" % msn)
        for p in range(count - complete * pps):
            lines.append('#EXT-X-PART:DURATION=%.3f,INDEPENDENT=YES,URI="part%d.%d.m4s"'
                         % (self.part_seconds, complete, p))
        if self.ended():
            lines.append("#EXT-X-ENDLIST")
        else:
            lines.append('#EXT-X-PRELOAD-HINT:TYPE=PART,URI="part%d.%d.m4s"'
                         % (count // pps, count % pps))
        return "\n".join(lines) + "\n"

    async def wait_for(self, fragments_needed):
        deadline = time.monotonic() + 3 * self.target()
        while self.published() < fragments_needed and not self.ended():
            if time.monotonic() >= deadline:
                return False
            await asyncio.sleep(0.01)
        return self.published() >= fragments_needed

    async def handle_playlist(self, request):
        self.stats["playlists"] += 1
        query = request.query
        skip = query.get("_HLS_skip", "").upper() in ("YES", "V2")
        if skip:
            self.stats["delta"] += 1
        if "_HLS_part" in query and "_HLS_msn" not in query:
            self.stats["bad_requests"] += 1
            return web.Response(status=400, text="_HLS_part without _HLS_msn\n")
        if "_HLS_msn" in query and not self.ended():
            try:
                msn = int(query["_HLS_msn"])
                part = int(query.get("_HLS_part", "-1"))
            except ValueError:
                self.stats["bad_requests"] += 1
                return web.Response(status=400, text="bad directive\n")
            pps = self.parts_per_segment
            if msn > self.published() // pps + 2:
                self.stats["bad_requests"] += 1
                return web.Response(status=400, text="too far ahead\n")
            self.stats["blocking"] += 1
            needed = msn * pps + (part + 1 if part >= 0 else pps)
            if not await self.wait_for(needed):
                self.stats["unavailable"] += 1
                return web.Response(status=503, text="held too long\n")
        return web.Response(text=self.playlist(skip), content_type="application/vnd.apple.mpegurl",
                            headers={"Cache-Control": "no-cache"})

    async def handle_part(self, request):
        msn = int(request.match_info["msn"])
        part = int(request.match_info["part"])
        if part >= self.parts_per_segment:
            return web.Response(status=404)
        index = msn * self.parts_per_segment + part
        if index >= len(self.fragments):
            return web.Response(status=404)
        self.stats["parts"] += 1
        self.stats["parts_asked"].append([msn, part])
        if self.published() <= index:
            self.stats["parts_held"] += 1
            if not await self.wait_for(index + 1):
                return web.Response(status=503)
        return web.Response(body=self.fragments[index], content_type="video/mp4")

    async def handle_segment(self, request):
        msn = int(request.match_info["msn"])
        pps = self.parts_per_segment
        if (msn + 1) * pps > self.published():
            return web.Response(status=404)
        self.stats["segments"] += 1
        return web.Response(body=b"".join(self.fragments[msn * pps:(msn + 1) * pps]),
                            content_type="video/mp4")

    async def handle_init(self, request):
        return web.Response(body=self.init, content_type="video/mp4")

    async def handle_stats(self, request):
        return web.Response(text=json.dumps(self.stats), content_type="application/json")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--part", type=float, default=0.48)
    parser.add_argument("--parts-per-segment", type=int, default=4)
    parser.add_argument("--starting", type=int, default=12)
    parser.add_argument("--window", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()
    origin = Origin(args.directory, args.part, args.parts_per_segment, args.starting, args.window)
    app = web.Application()
    app.router.add_get("/live.m3u8", origin.handle_playlist)
    app.router.add_get(r"/part{msn:\d+}.{part:\d+}.m4s", origin.handle_part)
    app.router.add_get(r"/seg{msn:\d+}.m4s", origin.handle_segment)
    app.router.add_get("/init.mp4", origin.handle_init)
    app.router.add_get("/stats", origin.handle_stats)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, args.address, 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(port, flush=True)
    await asyncio.sleep(args.timeout)
    await runner.cleanup()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
