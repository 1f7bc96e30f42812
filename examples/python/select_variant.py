#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Loads the first text of a stream, lists its variants and chooses the one
for a bitrate, as a player does before its first download.

    select_variant.py FILE URI BITS

FILE holds the text as the server sent it for URI, which resolves the
relative URIs in it."""
import sys

import gi
gi.require_version("TavHLS", "0.3")
from gi.repository import GLib, TavHLS


def main(argv):
    if len(argv) != 4:
        print(f"usage: {argv[0]} FILE URI BITS", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        text = GLib.Bytes.new(f.read())

    # Whichever kind the text is: a media playlist comes back as a master
    # playlist of one variant.
    try:
        master = TavHLS.MasterPlaylist.load(text, argv[2], TavHLS.ParseFlags.NONE)
    except GLib.Error as error:
        print("refused (%s, code %d): %s" % (error.domain, error.code, error.message))
        return 1

    for variant in master.get_variants():
        print("%9d b/s %5dx%-5d %s" % (variant.bandwidth, variant.width,
                                       variant.height, variant.uri))

    bits = int(argv[3])
    # The highest variant at or below the bitrate, else the lowest.
    chosen = master.get_variant_for_bitrate(None, bits)
    print("for %d b/s: %s" % (bits, chosen.uri if chosen else "nothing"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
