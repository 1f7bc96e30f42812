#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Records a stream: every initialisation section and segment the client
hands out, in order, appended to OUTPUT (a stream of fMP4 or MPEG-TS that
plays as it is), with a line for each and a summary at the end.

    record_stream.py URL OUTPUT

URL is a master playlist (its highest variant is recorded) or a media
playlist; a live stream is recorded until it ends or stalls."""
import sys

import gi
gi.require_version("GLib", "2.0")
gi.require_version("TavHLSClient", "0.3")
from gi.repository import GLib, TavHLSClient

# The longest wait for one chunk: generous, nothing here is timed.
WAIT_US = 60 * 1000 * 1000


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} URL OUTPUT", file=sys.stderr)
        return 2
    client = TavHLSClient.Client.new()
    stream = TavHLSClient.Stream.new(client, argv[1], TavHLSClient.VariantPolicy.HIGHEST, 0,
                                     TavHLSClient.StreamFlags.NONE)
    segments = size = duration = 0
    status = 0
    with open(argv[2], "wb") as output:
        while True:
            try:
                more, chunk = stream.next(WAIT_US)
            except GLib.Error as error:
                print("the stream failed: " + error.message, file=sys.stderr)
                status = 1
                break
            if not more:
                break
            name = TavHLSClient.chunk_kind_get_name(chunk.kind)
            if chunk.data is None:
                # An event: a lost segment, a retried transfer.  Its message
                # names the URL, so it goes to the error output.
                print("%s %d" % (name, chunk.sequence))
                print(chunk.message or "", file=sys.stderr)
                continue
            data = chunk.data.get_data() or b""
            output.write(data)
            size += len(data)
            if chunk.kind == TavHLSClient.ChunkKind.INIT_SECTION:
                print("init-section: %d bytes" % len(data))
            else:
                print("%s %d: %d bytes, %.3f s" % (name, chunk.sequence, len(data),
                                                  chunk.duration / 1e9))
                segments += 1
                duration += chunk.duration
    print("recorded %d segments: %d bytes, %.3f s" % (segments, size, duration / 1e9))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
