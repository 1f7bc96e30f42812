#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Loading the live 100 000-segment playlist from Python: python3-m3u8
(m3u8.loads) against TavHLS through GObject Introspection
(MasterPlaylist.load, then every segment's uri, duration and sequence from
get_segments()).  A benchmark, not a test: it prints both times and their
ratio beside the target (TavHLS at most a quarter of m3u8's time).

    python_load.py PLAYLIST_TEXT_PROGRAM [SEGMENTS]

PLAYLIST_TEXT_PROGRAM is bench_playlist_text, which writes the text
bench_parser reads; GI_TYPELIB_PATH and LD_LIBRARY_PATH name the typelib
and library (make bench sets them to its build)."""
import subprocess
import sys
import time

TARGET = 0.25
BASE_URI = "https://cdn.example.com/live/channel7/index.m3u8"


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    segments = sys.argv[2] if len(sys.argv) > 2 else "100000"
    text = subprocess.run([sys.argv[1], segments], check=True, stdout=subprocess.PIPE).stdout
    try:
        import m3u8
        import gi
        gi.require_version("TavHLS", "0.3")
        from gi.repository import GLib, TavHLS
    except (ImportError, ValueError) as error:
        sys.exit("python_load.py needs python3-m3u8, python3-gi and the TavHLS typelib: %s" % error)
    if not hasattr(TavHLS.MasterPlaylist, "load"):
        print("python_load.py: skipped, this typelib has no TavHLS.MasterPlaylist.load")
        return
    flags = TavHLS.ParseFlags.NONE if hasattr(TavHLS, "ParseFlags") else 0
    decoded = text.decode("utf-8")

    def with_m3u8():
        playlist = m3u8.loads(decoded, uri=BASE_URI)
        assert len(playlist.segments) == int(segments)

    def with_tavhls():
        master = TavHLS.MasterPlaylist.load(GLib.Bytes.new(text), BASE_URI, flags)
        total = 0
        for segment in master.get_variants()[0].m3u8.get_segments():
            total += segment.duration + segment.sequence + len(segment.uri)
        assert total > 0

    def load_and_snapshot():
        master = TavHLS.MasterPlaylist.load(GLib.Bytes.new(text), BASE_URI, flags)
        assert len(master.get_variants()[0].m3u8.get_segments()) == int(segments)

    runs = 3
    m3u8_time = best_of(runs, with_m3u8)
    tavhls_time = best_of(runs, with_tavhls)
    snapshot_time = best_of(runs, load_and_snapshot)
    ratio = tavhls_time / m3u8_time
    print("live %s segments (%d bytes), best of %d:" % (segments, len(text), runs))
    print("  python3-m3u8 m3u8.loads:                       %8.1f ms" % (m3u8_time * 1e3))
    print("  TavHLS MasterPlaylist.load + walk of segments: %8.1f ms" % (tavhls_time * 1e3))
    print("  of which MasterPlaylist.load + get_segments:   %8.1f ms (%.3f of m3u8)"
          % (snapshot_time * 1e3, snapshot_time / m3u8_time))
    print("  ratio TavHLS / m3u8: %.3f (target at most %.2f)%s"
          % (ratio, TARGET, "" if ratio <= TARGET else " (missed)"))


if __name__ == "__main__":
    main()
