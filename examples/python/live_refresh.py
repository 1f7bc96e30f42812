#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Follows a live media playlist: each FILE is the text of one fetch of URI,
in order, and the reader hands out every segment once, across refreshes.

    live_refresh.py URI FILE...

A player waits about get_reload_delay() between fetches; here the texts are
already there."""
import sys

import gi
gi.require_version("TavHLS", "0.3")
from gi.repository import GLib, TavHLS


def read_segments(m3u8):
    """Hands out the segments from the reader's place to the end of the list."""
    while True:
        segment, start, _, discontinuous = m3u8.get_next_fragment(True)
        if segment is None:
            return
        print("  segment %d at %.3f s%s: %s" % (
            segment.sequence, start / 1e9,
            " (discontinuous)" if discontinuous else "", segment.uri))
        m3u8.advance_fragment(True)


def main(argv):
    if len(argv) < 3:
        print(f"usage: {argv[0]} URI FILE...", file=sys.stderr)
        return 2
    m3u8 = TavHLS.M3U8.new()
    m3u8.set_uri(argv[1], None, "live")

    for fetch, path in enumerate(argv[2:], start=1):
        with open(path, "rb") as f:
            text = GLib.Bytes.new(f.read())
        # A refused refresh leaves the playlist and the reader as they were.
        try:
            m3u8.refresh(text, TavHLS.ParseFlags.NONE)
        except GLib.Error as error:
            print("fetch %d refused (code %d): %s" % (fetch, error.code, error.message))
            continue
        print("fetch %d: %d segments from %d" % (
            fetch, m3u8.get_n_segments(), m3u8.get_media_sequence()))
        read_segments(m3u8)
        if not m3u8.is_live():
            print("ended after %.3f s of media in the last list" % (m3u8.get_duration() / 1e9))
            break
        print("  reload in %.3f s" % (m3u8.get_reload_delay() / 1e9))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
