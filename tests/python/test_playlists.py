# SPDX-License-Identifier: LGPL-2.1-or-later
"""Playlists from Python: loading from GLib.Bytes, the fields of variants,
media playlists and segments, the snapshots of the lists, variant
selection, refreshes, writing, errors and parse flags."""
import unittest

from support import GLib, TavHLS, bytes_of

MASTER_URI = "http://media.example.com/live/master.m3u8"
MASTER = (
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\","
    "DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"aac\"\n"
    "hd/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,AUDIO=\"aac\"\n"
    "sd/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080,AUDIO=\"aac\"\n"
    "fhd/index.m3u8\n")
MEDIA_URI = "http://media.example.com/live/sd/index.m3u8"
MEDIA = (
    "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:120\n"
    "#EXTINF:6,\ns120.ts\n#EXTINF:6,\ns121.ts\n#EXTINF:5.5,\ns122.ts\n")
REFRESH = (
    "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:121\n"
    "#EXTINF:6,\ns121.ts\n#EXTINF:5.5,\ns122.ts\n#EXTINF:4,\ns123.ts\n#EXT-X-ENDLIST\n")
SECOND = 1000000000

ERROR_DOMAIN = "tav-hls-error-quark"


def flags_none():
    return TavHLS.ParseFlags.NONE


def load(text, uri, flags=None):
    return TavHLS.MasterPlaylist.load(bytes_of(text), uri,
                                      flags_none() if flags is None else flags)


class MasterPlaylists(unittest.TestCase):
    def test_variants_sorted_by_bandwidth_with_resolved_uris(self):
        master = load(MASTER, MASTER_URI)
        self.assertFalse(master.is_simple)
        variants = master.get_variants()
        self.assertEqual([v.bandwidth for v in variants], [800000, 2500000, 5000000])
        self.assertEqual([v.uri for v in variants], [
            "http://media.example.com/live/sd/index.m3u8",
            "http://media.example.com/live/hd/index.m3u8",
            "http://media.example.com/live/fhd/index.m3u8"])
        self.assertEqual([(v.width, v.height) for v in variants],
                         [(640, 360), (1280, 720), (1920, 1080)])
        for variant in variants:
            self.assertIsInstance(variant, TavHLS.VariantStream)
            self.assertIsInstance(variant.m3u8, TavHLS.M3U8)
            self.assertEqual(variant.m3u8.get_uri(), variant.uri)

    def test_variant_for_bitrate(self):
        master = load(MASTER, MASTER_URI)
        cases = [(1000000, 800000), (2500000, 2500000), (10 ** 9, 5000000), (1, 800000)]
        for bits, expected in cases:
            with self.subTest(bits=bits):
                variant = master.get_variant_for_bitrate(None, bits)
                self.assertEqual(variant.bandwidth, expected)
        # The variant is the master playlist's own, alive as long as it is.
        variant = master.get_variant_for_bitrate(None, 1000000)
        del master
        self.assertEqual(variant.uri, "http://media.example.com/live/sd/index.m3u8")

    def test_renditions_of_a_type(self):
        master = load(MASTER, MASTER_URI)
        audio = master.get_renditions(TavHLS.MediaType.AUDIO)
        self.assertEqual([(m.name, m.language, m.is_default) for m in audio],
                         [("English", "en", True)])
        self.assertEqual(audio[0].uri, "http://media.example.com/live/audio/en.m3u8")
        self.assertEqual(master.get_renditions(TavHLS.MediaType.VIDEO), [])

    def test_a_media_playlist_loads_as_a_simple_master_playlist(self):
        master = load(MEDIA, MEDIA_URI)
        self.assertTrue(master.is_simple)
        (variant,) = master.get_variants()
        segments = variant.m3u8.get_segments()
        self.assertEqual([s.sequence for s in segments], [120, 121, 122])
        self.assertEqual([s.duration for s in segments], [6 * SECOND, 6 * SECOND, 5.5 * SECOND])
        self.assertEqual(segments[0].uri, "http://media.example.com/live/sd/s120.ts")

    def test_segments_outlive_their_playlist(self):
        segments = load(MEDIA, MEDIA_URI).get_variants()[0].m3u8.get_segments()
        self.assertEqual(segments[-1].uri, "http://media.example.com/live/sd/s122.ts")

    def test_written_back(self):
        master = load(MASTER, MASTER_URI)
        text = master.write(MASTER_URI)
        self.assertIn("sd/index.m3u8", text)
        again = load(text, MASTER_URI)
        self.assertEqual([v.uri for v in again.get_variants()],
                         [v.uri for v in master.get_variants()])
        media = load(MEDIA, MEDIA_URI).get_variants()[0].m3u8
        written = media.write(MEDIA_URI)
        self.assertIn("\ns120.ts\n", written, "relative to where it is served from")
        self.assertIn("\nhttp://media.example.com/live/sd/s120.ts\n", media.write(None))


class Refusals(unittest.TestCase):
    def test_each_refusal_raises_its_code(self):
        cases = [
            ("empty", b"", TavHLS.Error.EMPTY),
            ("a NUL inside", b"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n\0a.ts\n",
             TavHLS.Error.NUL),
            ("not a playlist", b"<html>503</html>\n", TavHLS.Error.NOT_A_PLAYLIST),
            ("master playlist without variants", b"#EXTM3U\n#EXT-X-VERSION:3\n",
             TavHLS.Error.NO_VARIANTS),
            ("media playlist without segments", b"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n",
             TavHLS.Error.NO_SEGMENTS),
            ("a variable never defined",
             b"#EXTM3U\n#EXT-X-DEFINE:NAME=\"host\",VALUE=\"a\"\n"
             b"#EXT-X-STREAM-INF:BANDWIDTH=1\n{$where}/index.m3u8\n",
             TavHLS.Error.VARIABLE),
        ]
        for what, text, code in cases:
            with self.subTest(what), self.assertRaises(GLib.Error) as raised:
                TavHLS.MasterPlaylist.load(GLib.Bytes.new(text), MASTER_URI, flags_none())
            error = raised.exception
            self.assertEqual(error.domain, ERROR_DOMAIN)
            self.assertEqual(error.code, int(code), error.message)
            self.assertTrue(error.matches(GLib.quark_from_string(ERROR_DOMAIN), int(code)))
            self.assertTrue(error.message)

    def test_the_reason_is_the_parsers_own(self):
        with self.assertRaises(GLib.Error) as raised:
            load("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n", MEDIA_URI)
        self.assertEqual(raised.exception.message,
                         "Invalid media playlist, it does not contain any media files")

    def test_relative_uris_kept_only_when_asked(self):
        with self.assertRaises(GLib.Error):
            load(MEDIA, None)     # no base: no segment resolves
        master = load(MEDIA, None, TavHLS.ParseFlags.KEEP_RELATIVE_URIS)
        segments = master.get_variants()[0].m3u8.get_segments()
        self.assertEqual([s.uri for s in segments], ["s120.ts", "s121.ts", "s122.ts"])

    def test_lenient_reads_what_the_baseline_reads(self):
        strict = load(MASTER, MASTER_URI)
        lenient = load(MASTER, MASTER_URI, TavHLS.ParseFlags.LENIENT)
        self.assertEqual([v.uri for v in lenient.get_variants()],
                         [v.uri for v in strict.get_variants()])


class Refreshes(unittest.TestCase):
    def setUp(self):
        self.master = load(MASTER, MASTER_URI)
        self.m3u8 = self.master.get_variant_for_bitrate(None, 1000000).m3u8

    def test_first_load_and_refresh(self):
        self.assertTrue(self.m3u8.refresh(bytes_of(MEDIA), flags_none()))
        self.assertEqual(self.m3u8.get_media_sequence(), 120)
        self.assertEqual(self.m3u8.get_n_segments(), 3)
        self.assertTrue(self.m3u8.is_live())
        self.assertTrue(self.m3u8.refresh(bytes_of(REFRESH), flags_none()))
        self.assertFalse(self.m3u8.is_live())
        self.assertEqual([s.sequence for s in self.m3u8.get_segments()], [121, 122, 123])
        self.assertEqual(self.m3u8.get_duration(), 15.5 * SECOND)

    def test_a_refused_refresh_raises_and_changes_nothing(self):
        self.m3u8.refresh(bytes_of(MEDIA), flags_none())
        refused = [
            ("a master playlist", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx.m3u8\n",
             TavHLS.Error.NOT_MEDIA_PLAYLIST),
            ("not a playlist", "Service Unavailable\n", TavHLS.Error.NOT_A_PLAYLIST),
            ("no segments", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n",
             TavHLS.Error.NO_SEGMENTS),
        ]
        for what, text, code in refused:
            with self.subTest(what):
                with self.assertRaises(GLib.Error) as raised:
                    self.m3u8.refresh(bytes_of(text), flags_none())
                self.assertEqual(raised.exception.domain, ERROR_DOMAIN)
                self.assertEqual(raised.exception.code, int(code))
                self.assertEqual([s.sequence for s in self.m3u8.get_segments()],
                                 [120, 121, 122])
                self.assertEqual(self.m3u8.get_media_sequence(), 120)

    def test_lenient_refresh(self):
        text = "\ufeff\n# made by a packager\n" + MEDIA.replace("#EXT-X-TARGETDURATION:6",
                                                               "#EXT-X-TARGETDURATION:5.5")
        with self.assertRaises(GLib.Error):
            self.m3u8.refresh(bytes_of(text), flags_none())
        self.assertTrue(self.m3u8.refresh(bytes_of(text), TavHLS.ParseFlags.LENIENT))
        self.assertEqual(self.m3u8.get_n_segments(), 3)
        self.assertEqual(self.m3u8.target_duration, 6 * SECOND)

    def test_walking_a_live_playlist(self):
        def walk():
            seen = []
            while True:
                segment, start, _, discontinuous = self.m3u8.get_next_fragment(True)
                if segment is None:
                    return seen
                seen.append((segment.sequence, start, discontinuous))
                self.m3u8.advance_fragment(True)

        self.m3u8.refresh(bytes_of(MEDIA), flags_none())
        self.assertEqual(walk(), [(120, 0, False), (121, 6 * SECOND, False),
                                  (122, 12 * SECOND, False)])
        self.m3u8.refresh(bytes_of(REFRESH), flags_none())
        self.assertEqual(walk(), [(123, 17.5 * SECOND, False)], "each segment once")
        self.assertEqual(self.m3u8.write(None).splitlines()[-1], "#EXT-X-ENDLIST")

if __name__ == "__main__":
    unittest.main(verbosity=2)
