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

Every path but /stats may also be asked for under /sK/ (K a number): each
prefix is a stream of its own to its clients (its relative URIs stay
under it), all of them publishing the same parts on the same clock, so
that one origin serves many streams at once.

Listens on 127.0.0.1 at a free port and prints it on the first line of
standard output; ends after TIMEOUT seconds in every case.  --address2
listens on a second address as well, at the same port.

--log FILE writes a JSON object a line for every answered request, once
the answer is complete (flushed at each line): "t" (seconds since the
origin started), "method", "path", "query" (as written), "status", "kind"
(playlist, part, segment, init or other), "msn" and "part" (asked for, or
null), "published" (when the part or segment asked for came to exist, in
seconds since the start; null when none applies or not yet), "asked"
(when the request arrived), "blocking", "delta", "fault" (the injected
fault that shaped the answer, or null) and "host" (the address the request
came to).

--fault FAULT (repeatable) injects the faults a client must survive:
  playlist-503:N  every Nth playlist request is answered 503 at once
  reset:N         every Nth part answer is cut in the middle of its body
                  (headers with the whole Content-Length, half the body,
                  then the connection is aborted)
  stall:AT:FOR    from AT seconds after the start no part is published
                  for FOR seconds (blocking requests held and answered
                  503 after three target durations as usual); publication
                  then resumes where it stopped, its clock shifted
  stop:AT         no part is published after AT seconds: a live playlist
                  that stops changing
  slow:N          every Nth part body is sent in 8 pieces over 0.3 s
  redirect        /live.m3u8 on the first address answers 302 to the same
                  path and query on --address2 (same port), where the
                  playlist's relative URIs then lead
  missing:MSN     segment MSN and its parts answer 404 although listed
  early           blocking requests are answered at once, without waiting
                  for the part asked for (a server fault)
"""
import argparse
import asyncio
import json
import os
import sys
import time

from aiohttp import web

SLOW_PIECES = 8
SLOW_SECONDS = 0.3


class Faults:
    """The --fault options, read once."""

    def __init__(self, faults):
        self.playlist_503 = 0
        self.reset = 0
        self.slow = 0
        self.stalls = []        # (at, for) in seconds since the start
        self.stop = None
        self.redirect = False
        self.missing = set()
        self.early = False
        for fault in faults:
            name, _, value = fault.partition(":")
            if name == "playlist-503":
                self.playlist_503 = int(value)
            elif name == "reset":
                self.reset = int(value)
            elif name == "slow":
                self.slow = int(value)
            elif name == "stall":
                at, _, duration = value.partition(":")
                self.stalls.append((float(at), float(duration)))
            elif name == "stop":
                self.stop = float(value)
            elif name == "redirect" and not value:
                self.redirect = True
            elif name == "missing":
                self.missing.add(int(value))
            elif name == "early" and not value:
                self.early = True
            else:
                raise SystemExit("ll-origin.py: unknown fault %r" % fault)
        self.stalls.sort()


class Origin:
    def __init__(self, directory, part_seconds, parts_per_segment, starting, window,
                 faults=None, log=None, address2=None):
        self.dir = directory
        self.part_seconds = part_seconds
        self.parts_per_segment = parts_per_segment
        self.window = window
        self.faults = faults or Faults([])
        self.log = log
        self.address2 = address2
        self.port = None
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
        # Set at each publication, then replaced: what held requests wait on.
        self.tick = asyncio.Event()
        self.playlist_count = 0
        self.part_answers = 0
        self.stats = {"playlists": 0, "blocking": 0, "delta": 0, "parts": 0,
                      "parts_held": 0, "segments": 0, "bad_requests": 0, "unavailable": 0,
                      "parts_asked": []}

    def now(self):
        return time.monotonic() - self.start

    def clock(self, elapsed):
        """The publication clock at ELAPSED seconds: stalls stop it for their
        length (it then goes on from where it stood), a stop for good."""
        if self.faults.stop is not None:
            elapsed = min(elapsed, self.faults.stop)
        shifted = elapsed
        for at, duration in self.faults.stalls:
            if elapsed > at:
                shifted -= min(duration, elapsed - at)
        return shifted

    def published(self):
        count = self.starting + int(self.clock(self.now()) / self.part_seconds)
        return min(len(self.fragments), count)

    def due(self, index):
        """When fragment INDEX is (or was) published, in seconds since the
        start; None when a stop means never."""
        if index < self.starting:
            return 0.0
        moment = (index - self.starting + 1) * self.part_seconds
        if self.faults.stop is not None and moment > self.clock(self.faults.stop):
            return None
        for at, duration in self.faults.stalls:
            if moment > at:
                moment += duration
        return moment

    def published_at(self, index):
        """When fragment INDEX came to exist, or None while it does not."""
        return self.due(index) if index < self.published() else None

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

    async def publisher(self):
        """Wakes the held requests at each publication."""
        while not self.ended():
            count = self.published()
            when = self.due(count)
            if when is None:
                return          # stopped for good: held requests time out
            await asyncio.sleep(max(0.001, when - self.now()))
            if self.published() > count:
                tick, self.tick = self.tick, asyncio.Event()
                tick.set()
        self.tick.set()

    async def wait_for(self, fragments_needed):
        deadline = time.monotonic() + 3 * self.target()
        while self.published() < fragments_needed and not self.ended():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            try:
                await asyncio.wait_for(self.tick.wait(), min(remaining, 0.25))
            except asyncio.TimeoutError:
                pass
        return self.published() >= fragments_needed

    def note(self, request, kind, msn=None, part=None, blocking=False, delta=False):
        request["tavhls"].update(kind=kind, msn=msn, part=part, blocking=blocking, delta=delta)

    def note_asked(self, request, query, skip):
        """The directives of a playlist request answered before they are read."""
        try:
            msn = int(query["_HLS_msn"]) if "_HLS_msn" in query else None
            part = int(query["_HLS_part"]) if "_HLS_part" in query else None
        except ValueError:
            msn = part = None
        self.note(request, "playlist", msn, part, msn is not None, skip)

    def write_log(self, request, status):
        if self.log is None:
            return
        info = request["tavhls"]
        index = None
        pps = self.parts_per_segment
        if info["msn"] is not None:
            if info["kind"] == "part":
                index = info["msn"] * pps + info["part"]
            elif info["kind"] == "segment" or (info["kind"] == "playlist" and info["blocking"]):
                last = info["part"] if info["part"] is not None and info["part"] >= 0 else pps - 1
                index = info["msn"] * pps + last
        published = None
        if index is not None and index < len(self.fragments):
            published = self.published_at(index)
        entry = {"t": round(self.now(), 6), "method": request.method, "path": request.path,
                 "query": request.query_string, "status": status, "kind": info["kind"],
                 "msn": info["msn"], "part": info["part"],
                 "published": None if published is None else round(published, 6),
                 "asked": round(info["asked"], 6), "blocking": info["blocking"],
                 "delta": info["delta"], "fault": info["fault"], "host": info["host"]}
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    @web.middleware
    async def logged(self, request, handler):
        request["tavhls"] = {"asked": self.now(), "kind": "other", "msn": None, "part": None,
                             "blocking": False, "delta": False, "fault": None, "logged": False,
                             "host": self.local_address(request)}
        try:
            response = await handler(request)
        except web.HTTPException as error:
            response = error
        if request["tavhls"]["logged"]:
            return response
        # Sent here rather than after the handler returns, so that the log
        # line is written once the answer is complete.
        try:
            await response.prepare(request)
            await response.write_eof()
        except (ConnectionError, asyncio.CancelledError):
            self.write_log(request, 499)
            raise
        self.write_log(request, response.status)
        return response

    @staticmethod
    def local_address(request):
        sock = request.transport.get_extra_info("sockname") if request.transport else None
        return sock[0] if sock else None

    def on_second_address(self, request):
        return self.address2 is not None and request["tavhls"]["host"] == self.address2

    async def handle_playlist(self, request):
        self.note(request, "playlist")
        query = request.query
        if self.faults.redirect and self.address2 and not self.on_second_address(request):
            target = "http://%s:%d%s" % (self.address2, self.port, request.path_qs)
            return web.Response(status=302, headers={"Location": target})
        self.stats["playlists"] += 1
        skip = query.get("_HLS_skip", "").upper() in ("YES", "V2")
        request["tavhls"]["delta"] = skip
        if skip:
            self.stats["delta"] += 1
        self.playlist_count += 1
        if self.faults.playlist_503 and self.playlist_count % self.faults.playlist_503 == 0:
            self.note_asked(request, query, skip)
            request["tavhls"]["fault"] = "playlist-503"
            return web.Response(status=503, text="injected fault\n")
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
            self.note(request, "playlist", msn, part if part >= 0 else None, True, skip)
            pps = self.parts_per_segment
            if msn > self.published() // pps + 2:
                self.stats["bad_requests"] += 1
                return web.Response(status=400, text="too far ahead\n")
            self.stats["blocking"] += 1
            needed = msn * pps + (part + 1 if part >= 0 else pps)
            if self.faults.early:
                if self.published() < needed:
                    request["tavhls"]["fault"] = "early"
            elif not await self.wait_for(needed):
                self.stats["unavailable"] += 1
                return web.Response(status=503, text="held too long\n")
        return web.Response(text=self.playlist(skip), content_type="application/vnd.apple.mpegurl",
                            headers={"Cache-Control": "no-cache"})

    async def handle_part(self, request):
        msn = int(request.match_info["msn"])
        part = int(request.match_info["part"])
        self.note(request, "part", msn, part)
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
        if msn in self.faults.missing:
            request["tavhls"]["fault"] = "missing"
            return web.Response(status=404)
        self.part_answers += 1
        body = self.fragments[index]
        if self.faults.reset and self.part_answers % self.faults.reset == 0:
            return await self.send_cut(request, body)
        if self.faults.slow and self.part_answers % self.faults.slow == 0:
            return await self.send_slowly(request, body)
        return web.Response(body=body, content_type="video/mp4")

    async def send_cut(self, request, body):
        request["tavhls"].update(fault="reset", logged=True)
        response = web.StreamResponse(headers={"Content-Type": "video/mp4"})
        response.content_length = len(body)
        await response.prepare(request)
        await response.write(body[:len(body) // 2])
        request.transport.abort()
        self.write_log(request, 200)
        return response

    async def send_slowly(self, request, body):
        request["tavhls"]["fault"] = "slow"
        response = web.StreamResponse(headers={"Content-Type": "video/mp4"})
        response.content_length = len(body)
        await response.prepare(request)
        step = (len(body) + SLOW_PIECES - 1) // SLOW_PIECES
        for piece in range(SLOW_PIECES):
            if piece:
                await asyncio.sleep(SLOW_SECONDS / (SLOW_PIECES - 1))
            await response.write(body[piece * step:(piece + 1) * step])
        return response

    async def handle_segment(self, request):
        msn = int(request.match_info["msn"])
        self.note(request, "segment", msn)
        pps = self.parts_per_segment
        if (msn + 1) * pps > self.published():
            return web.Response(status=404)
        self.stats["segments"] += 1
        if msn in self.faults.missing:
            request["tavhls"]["fault"] = "missing"
            return web.Response(status=404)
        return web.Response(body=b"".join(self.fragments[msn * pps:(msn + 1) * pps]),
                            content_type="video/mp4")

    async def handle_init(self, request):
        self.note(request, "init")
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
    parser.add_argument("--address2", default=None)
    parser.add_argument("--log", default=None)
    parser.add_argument("--fault", action="append", default=[])
    args = parser.parse_args()
    faults = Faults(args.fault)
    if faults.redirect and args.address2 is None:
        raise SystemExit("ll-origin.py: the redirect fault needs --address2")
    log = open(args.log, "a", encoding="utf-8") if args.log else None
    origin = Origin(args.directory, args.part, args.parts_per_segment, args.starting, args.window,
                    faults, log, args.address2)
    app = web.Application(middlewares=[origin.logged])
    for prefix in ("", r"/s{stream:\d+}"):
        app.router.add_get(prefix + "/live.m3u8", origin.handle_playlist)
        app.router.add_get(prefix + r"/part{msn:\d+}.{part:\d+}.m4s", origin.handle_part)
        app.router.add_get(prefix + r"/seg{msn:\d+}.m4s", origin.handle_segment)
        app.router.add_get(prefix + "/init.mp4", origin.handle_init)
    app.router.add_get("/stats", origin.handle_stats)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, args.address, 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    origin.port = port
    if args.address2:
        await web.TCPSite(runner, args.address2, port).start()
    publisher = asyncio.ensure_future(origin.publisher())
    print(port, flush=True)
    await asyncio.sleep(args.timeout)
    publisher.cancel()
    await runner.cleanup()
    if log is not None:
        log.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
