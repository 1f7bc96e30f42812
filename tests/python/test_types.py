# SPDX-License-Identifier: LGPL-2.1-or-later
"""The typelib as installed: its version, the records as boxed types, the
enumerations with their nicks, values in GObject.Value."""
import os
import unittest

from support import GObject, TavHLS, VERSION, typelib_path


class Installed(unittest.TestCase):
    def test_typelib_comes_from_the_install_prefix(self):
        prefix = os.environ.get("TAVHLS_GI_PREFIX")
        self.assertIsNotNone(prefix, "CTest names the install prefix")
        self.assertTrue(typelib_path().startswith(os.path.realpath(prefix))
                        or typelib_path().startswith(prefix), typelib_path())
        self.assertTrue(typelib_path().endswith("TavHLS-%s.typelib" % VERSION))

    def test_library_version_matches_the_namespace(self):
        version = TavHLS.get_version_string()
        self.assertEqual(version.rsplit(".", 1)[0], VERSION)


class BoxedRecords(unittest.TestCase):
    RECORDS = [
        ("M3U8", "TavM3U8"), ("M3U8MediaFile", "TavM3U8MediaFile"),
        ("M3U8InitFile", "TavM3U8InitFile"), ("M3U8Key", "TavM3U8Key"),
        ("M3U8Part", "TavM3U8Part"), ("M3U8DateRange", "TavM3U8DateRange"),
        ("M3U8PreloadHint", "TavM3U8PreloadHint"),
        ("M3U8RenditionReport", "TavM3U8RenditionReport"),
        ("Media", "TavHLSMedia"), ("VariantStream", "TavHLSVariantStream"),
        ("MasterPlaylist", "TavHLSMasterPlaylist"), ("Attribute", "TavHLSAttribute"),
        ("SessionData", "TavHLSSessionData"), ("DateTime", "TavDateTime"),
    ]

    def test_every_record_is_a_boxed_type(self):
        for python_name, c_name in self.RECORDS:
            with self.subTest(record=python_name):
                gtype = getattr(TavHLS, python_name).__gtype__
                self.assertEqual(gtype.name, c_name)
                self.assertTrue(gtype.is_a(GObject.TYPE_BOXED))

    def test_constructors_give_records_with_their_defaults(self):
        m3u8 = TavHLS.M3U8.new()
        self.assertEqual(m3u8.sequence, -1)
        self.assertEqual(m3u8.highest_sequence, -1)
        self.assertIsNone(m3u8.uri)
        self.assertEqual(m3u8.ref_count, 1)
        self.assertTrue(m3u8.is_live(), "live until EXT-X-ENDLIST")
        master = TavHLS.MasterPlaylist.new()
        self.assertFalse(master.is_simple)
        self.assertEqual(master.version, 0)
        part = TavHLS.M3U8Part.new()
        self.assertEqual(part.size, -1)
        report = TavHLS.M3U8RenditionReport.new()
        self.assertEqual((report.last_msn, report.last_part), (-1, -1))
        attribute = TavHLS.Attribute.new("NAME", "value", True)
        self.assertEqual((attribute.name, attribute.value, attribute.is_string),
                         ("NAME", "value", True))

    def test_a_value_holds_the_same_record(self):
        m3u8 = TavHLS.M3U8.new()
        value = GObject.Value(TavHLS.M3U8, m3u8)
        self.assertEqual(m3u8.ref_count, 2, "the value's copy is a reference on the one record")
        self.assertEqual(value.get_value().sequence, -1)
        value.unset()
        self.assertEqual(m3u8.ref_count, 1)

    def test_date_time_reads_iso_8601(self):
        self.assertIsInstance(TavHLS.DateTime.new_from_iso8601_string("2026-12-20T10:00:00.500Z"),
                              TavHLS.DateTime)


class Enumerations(unittest.TestCase):
    CASES = [
        (TavHLS.M3U8PlaylistType, "TavM3U8PlaylistType",
         [("NONE", 0, "none"), ("EVENT", 1, "event"), ("VOD", 2, "vod")]),
        (TavHLS.M3U8KeyMethod, "TavM3U8KeyMethod",
         [("NONE", 0, "none"), ("AES_128", 1, "aes-128"), ("SAMPLE_AES", 2, "sample-aes"),
          ("SAMPLE_AES_CTR", 3, "sample-aes-ctr"), ("OTHER", 4, "other")]),
        (TavHLS.M3U8PreloadHintType, "TavM3U8PreloadHintType",
         [("PART", 0, "part"), ("MAP", 1, "map")]),
        (TavHLS.MediaType, "TavHLSMediaType",
         [("INVALID", -1, "invalid"), ("AUDIO", 0, "audio"), ("VIDEO", 1, "video"),
          ("SUBTITLES", 2, "subtitles"), ("CLOSED_CAPTIONS", 3, "closed-captions")]),
        (TavHLS.DebugLevel, "TavDebugLevel",
         [("NONE", 0, "none"), ("ERROR", 1, "error"), ("WARNING", 2, "warning"),
          ("FIXME", 3, "fixme"), ("INFO", 4, "info"), ("DEBUG", 5, "debug"),
          ("LOG", 6, "log"), ("TRACE", 7, "trace")]),
    ]

    def test_members_values_and_nicks(self):
        for enum, type_name, members in self.CASES:
            with self.subTest(enum=type_name):
                self.assertEqual(enum.__gtype__.name, type_name)
                for name, number, nick in members:
                    member = getattr(enum, name)
                    self.assertEqual(int(member), number, name)
                    self.assertEqual(member.value_nick, nick, name)

    def test_the_length_of_the_per_type_arrays_is_no_member(self):
        self.assertFalse(hasattr(TavHLS.MediaType, "N_MEDIA_TYPES"))

    def test_functions_take_the_enumerations(self):
        self.assertEqual(TavHLS.media_type_get_name(TavHLS.MediaType.SUBTITLES), "subtitle")
        self.assertEqual(TavHLS.debug_level_get_name(TavHLS.DebugLevel.WARNING), "WARN")

    def test_parse_flags(self):
        flags = TavHLS.ParseFlags
        self.assertTrue(flags.__gtype__.is_a(GObject.TYPE_FLAGS))
        self.assertEqual(int(flags.NONE), 0)
        self.assertEqual(int(flags.LENIENT), 1)
        self.assertEqual(int(flags.KEEP_RELATIVE_URIS), 2)
        both = flags.LENIENT | flags.KEEP_RELATIVE_URIS
        self.assertEqual(int(both), 3)
        self.assertEqual(flags.LENIENT.first_value_nick, "lenient")


if __name__ == "__main__":
    unittest.main(verbosity=2)
