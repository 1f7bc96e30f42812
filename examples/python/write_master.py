#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Edits a master playlist and writes it for another place: a packager that
measured its variants gives each one without AVERAGE-BANDWIDTH the average
it measured (here nine tenths of the peak), and serves the playlist under a
new name, relative to which the URIs are written.

    write_master.py FILE URI NEW-URI"""
import sys

import gi
gi.require_version("TavHLS", "0.3")
from gi.repository import GLib, TavHLS


def main(argv):
    if len(argv) != 4:
        print(f"usage: {argv[0]} FILE URI NEW-URI", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        text = GLib.Bytes.new(f.read())
    try:
        master = TavHLS.MasterPlaylist.load(text, argv[2], TavHLS.ParseFlags.NONE)
    except GLib.Error as error:
        print("refused (code %d): %s" % (error.code, error.message))
        return 1

    # A master playlist is not shared with a refreshing thread, so its
    # records may be edited in place before it is written.
    for variant in master.get_variants():
        if variant.average_bandwidth == 0:
            variant.average_bandwidth = variant.peak_bandwidth // 10 * 9
            # What variant selection reads: the average wherever there is
            # one, as the parser sets it.
            variant.bandwidth = variant.average_bandwidth

    try:
        written = master.write_bytes(argv[3])
    except GLib.Error as error:
        print("not written (code %d): %s" % (error.code, error.message))
        return 1
    sys.stdout.buffer.write(written.get_data())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
