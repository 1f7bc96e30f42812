#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Reads a low-latency live playlist part by part: each FILE is the text of
one blocking reload of URI, and the part reader hands out every part once,
going on from the parts of a segment to the segments they became.

    part_reader.py URI FILE...

The reload URI names the part the next request waits for."""
import sys

import gi
gi.require_version("TavHLS", "0.3")
from gi.repository import GLib, TavHLS


def main(argv):
    if len(argv) < 3:
        print(f"usage: {argv[0]} URI FILE...", file=sys.stderr)
        return 2
    m3u8 = TavHLS.M3U8.new()
    m3u8.set_uri(argv[1], None, "low-latency")

    for reload, path in enumerate(argv[2:], start=1):
        with open(path, "rb") as f:
            text = GLib.Bytes.new(f.read())
        try:
            m3u8.refresh(text, TavHLS.ParseFlags.NONE)
        except GLib.Error as error:
            print("reload %d refused (code %d): %s" % (reload, error.code, error.message))
            continue
        print("reload %d" % reload)

        while True:
            part, msn, index, start, discontinuous = m3u8.get_next_part()
            if part is None:
                break
            print("  part %d.%d at %.3f s%s%s: %s" % (
                msn, index, start / 1e9,
                " (independent)" if part.independent else "",
                " (discontinuous)" if discontinuous else "", part.uri))
            m3u8.advance_part()

        hint = m3u8.get_preload_hint(TavHLS.M3U8PreloadHintType.PART)
        if hint is not None:
            print("  next part, asked for at once: %s" % hint.uri)
        print("  next reload: %s" % (m3u8.get_reload_uri(False) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
