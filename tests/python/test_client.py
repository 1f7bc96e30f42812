# SPDX-License-Identifier: LGPL-2.1-or-later
"""The client library through its installed typelib (TavHLSClient): its
records as boxed types, its enumerations with their nicks, and a stream
pulled to its end from a real nginx (tests/client/servers/hls-server.sh),
whose chunks are the segment files ffmpeg made, in order and whole."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from support import GObject, GLib, VERSION, _give_up

try:
    import gi
    gi.require_version("TavHLSClient", VERSION)
    from gi.repository import TavHLSClient  # noqa: E402
except (ValueError, ImportError) as error:
    if os.environ.get("TAVHLS_GI_CLIENT") == "1":
        # The client's typelib was built, so its absence is a fault.
        print("FAIL: %s" % error)
        raise SystemExit(1)
    _give_up("this build has no client library")

SOURCE_DIR = os.environ.get("TAVHLS_SOURCE_DIR", "")
SERVER_SCRIPT = os.path.join(SOURCE_DIR, "tests/client/servers/hls-server.sh")
# Generous: the machine may be loaded, and nothing here is timed.
WAIT_US = 60 * 1000 * 1000


class Types(unittest.TestCase):
    def test_records_are_boxed_types(self):
        for python_name, c_name in [("Client", "TavHLSClient"), ("Stream", "TavHLSStream"),
                                    ("Chunk", "TavHLSChunk")]:
            with self.subTest(record=python_name):
                gtype = getattr(TavHLSClient, python_name).__gtype__
                self.assertEqual(gtype.name, c_name)
                self.assertTrue(gtype.is_a(GObject.TYPE_BOXED))

    def test_enumerations_have_their_nicks(self):
        cases = [
            (TavHLSClient.ChunkKind.SEGMENT, "TavHLSChunkKind", "segment", GObject.TYPE_ENUM),
            (TavHLSClient.ChunkKind.INIT_SECTION, "TavHLSChunkKind", "init-section",
             GObject.TYPE_ENUM),
            (TavHLSClient.VariantPolicy.BITRATE, "TavHLSVariantPolicy", "bitrate",
             GObject.TYPE_ENUM),
            (TavHLSClient.VariantPolicy.ADAPTIVE, "TavHLSVariantPolicy", "adaptive",
             GObject.TYPE_ENUM),
            (TavHLSClient.ClientError.STALLED, "TavHLSClientError", "stalled", GObject.TYPE_ENUM),
            (TavHLSClient.StreamFlags.LOW_LATENCY, "TavHLSStreamFlags", "low-latency",
             GObject.TYPE_FLAGS),
        ]
        for value, type_name, nick, fundamental in cases:
            with self.subTest(type=type_name, nick=nick):
                gtype = value.__gtype__
                self.assertEqual(gtype.name, type_name)
                self.assertEqual(gtype.fundamental, fundamental)
                if fundamental == GObject.TYPE_FLAGS:
                    self.assertEqual(value.first_value_nick, nick)
                else:
                    self.assertEqual(value.value_nick, nick)

    def test_chunk_kind_names_match_the_nicks(self):
        for kind in [TavHLSClient.ChunkKind.SEGMENT, TavHLSClient.ChunkKind.PART,
                     TavHLSClient.ChunkKind.LOST, TavHLSClient.ChunkKind.FAULT,
                     TavHLSClient.ChunkKind.INIT_SECTION]:
            with self.subTest(kind=kind.value_nick):
                self.assertEqual(TavHLSClient.chunk_kind_get_name(kind), kind.value_nick)

    def test_a_client_in_a_gvalue_is_the_same_client(self):
        client = TavHLSClient.Client.new()
        self.assertIsNotNone(client)
        value = GObject.Value(TavHLSClient.Client, client)
        self.assertEqual(value.get_boxed(), client)


def _require_tools():
    missing = [tool for tool in ("nginx", "ffmpeg")
               if shutil.which(tool) is None and not os.access("/usr/sbin/" + tool, os.X_OK)]
    if missing:
        _give_up("missing %s (make deps installs them)" % " ".join(missing))


class OnDemand(unittest.TestCase):
    """A three-second stream of one-second MPEG-TS segments, served by nginx
    directly and through a master playlist."""

    @classmethod
    def setUpClass(cls):
        _require_tools()
        cls.work = tempfile.mkdtemp(prefix="tavhls-gi-client-")
        cls.root = os.path.join(cls.work, "root")
        os.makedirs(cls.root)
        subprocess.run(["bash", "-c", '. "$1" && hls_make_vod "$2/vod" index 3', "make-vod",
                        SERVER_SCRIPT, cls.root], check=True, timeout=300)
        with open(os.path.join(cls.root, "master.m3u8"), "w") as master:
            master.write("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\nvod/index.m3u8\n")
        started = subprocess.run(["bash", SERVER_SCRIPT, "start", cls.work, cls.root],
                                 check=True, timeout=120, stdout=subprocess.PIPE, text=True)
        cls.base = "http://127.0.0.1:%s" % started.stdout.strip()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "base", None):
            subprocess.run(["bash", SERVER_SCRIPT, "stop", cls.work], timeout=120)
        shutil.rmtree(cls.work, ignore_errors=True)

    def segment_files(self):
        """The playlist's segment names, in order."""
        with open(os.path.join(self.root, "vod/index.m3u8")) as playlist:
            return [line.strip() for line in playlist
                    if line.strip() and not line.startswith("#")]

    def pull(self, url):
        client = TavHLSClient.Client.new()
        stream = TavHLSClient.Stream.new(client, url, TavHLSClient.VariantPolicy.HIGHEST, 0,
                                         TavHLSClient.StreamFlags.NONE)
        chunks = []
        while True:
            more, chunk = stream.next(WAIT_US)
            if not more:
                self.assertIsNone(chunk)
                break
            chunks.append(chunk)
        return stream, chunks

    def test_every_chunk_is_its_segment_file(self):
        files = self.segment_files()
        self.assertGreaterEqual(len(files), 3)
        for name, url in [("media playlist", self.base + "/vod/index.m3u8"),
                          ("master playlist", self.base + "/master.m3u8")]:
            with self.subTest(url=name):
                stream, chunks = self.pull(url)
                kinds = [chunk.kind for chunk in chunks]
                self.assertEqual(kinds, [TavHLSClient.ChunkKind.SEGMENT] * len(files))
                self.assertEqual([chunk.sequence for chunk in chunks], list(range(len(files))))
                for chunk, name in zip(chunks, files):
                    self.assertTrue(chunk.uri.endswith("/vod/" + name), chunk.uri)
                    self.assertFalse(chunk.encrypted)
                    with open(os.path.join(self.root, "vod", name), "rb") as segment:
                        self.assertEqual(chunk.data.get_data(), segment.read(), name)
                    self.assertGreater(chunk.duration, 0)
                playlist = stream.get_media_playlist()
                self.assertIsNotNone(playlist)
                self.assertEqual(playlist.get_n_segments(), len(files))
                self.assertFalse(playlist.is_live())

    def test_a_playlist_fetched_after_a_redirect(self):
        client = TavHLSClient.Client.new()
        body, effective = client.fetch_playlist(self.base + "/moved/vod/index.m3u8")
        self.assertEqual(effective, self.base + "/vod/index.m3u8")
        with open(os.path.join(self.root, "vod/index.m3u8"), "rb") as playlist:
            self.assertEqual(body.get_data(), playlist.read())
        client.set_retries(0, 10)
        with self.assertRaises(GLib.Error) as raised:
            client.fetch_playlist(self.base + "/nothing-here.m3u8")
        self.assertTrue(raised.exception.matches(TavHLSClient.client_error_quark(),
                                                 TavHLSClient.ClientError.HTTP),
                        raised.exception)

    def test_a_missing_playlist_fails_with_the_http_code(self):
        client = TavHLSClient.Client.new()
        client.set_retries(0, 10)
        stream = TavHLSClient.Stream.new(client, self.base + "/nothing-here.m3u8",
                                         TavHLSClient.VariantPolicy.HIGHEST, 0,
                                         TavHLSClient.StreamFlags.NONE)
        with self.assertRaises(GLib.Error) as raised:
            stream.next(WAIT_US)
        self.assertTrue(raised.exception.matches(TavHLSClient.client_error_quark(),
                                                 TavHLSClient.ClientError.HTTP),
                        raised.exception)
        self.assertTrue(re.search("404", raised.exception.message), raised.exception.message)


if __name__ == "__main__":
    unittest.main()
