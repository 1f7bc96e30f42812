# SPDX-License-Identifier: LGPL-2.1-or-later
"""Validation from Python: the findings of one text, of a validator over
reloads and of a group validator over the media playlists of a master
playlist, as records with their severity, section, line and count."""
import unittest

from support import GLib, TavHLS

FAULTY = (b"#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
          b"#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n#EXTINF:3,\nc.ts\n#EXT-X-ENDLIST\n")
CLEAN = b"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\na.ts\n#EXT-X-ENDLIST\n"


class Validation(unittest.TestCase):
    def test_a_broken_rule_is_one_counted_finding(self):
        findings = TavHLS.validate_text(FAULTY, "http://example.com/v/index.m3u8")
        must = [f for f in findings if f.severity == TavHLS.Severity.MUST]
        self.assertEqual(len(must), 1, [f.message for f in findings])
        finding = must[0]
        self.assertIsInstance(finding, TavHLS.Finding)
        self.assertEqual(finding.line, 3)
        self.assertEqual(finding.count, 2)
        self.assertTrue(finding.section.startswith("4.4.3"), finding.section)
        self.assertTrue(finding.message)

    def test_a_clean_text_gives_none(self):
        self.assertEqual(TavHLS.validate_text(CLEAN, None), [])

    def test_a_validator_keeps_what_it_found(self):
        validator = TavHLS.Validator.new("http://example.com/v/index.m3u8")
        validator.add_text(FAULTY, 1000000, None)
        self.assertTrue(validator.get_findings())


    def test_a_group_validator_compares_media_playlists(self):
        master = TavHLS.MasterPlaylist.load(GLib.Bytes.new(
            b"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\nlo.m3u8\n"
            b"#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"avc1.64001f\"\nhi.m3u8\n"),
            "http://example.com/v/master.m3u8", TavHLS.ParseFlags.NONE)
        group = TavHLS.GroupValidator.new(master)
        lo, hi = [v.m3u8 for v in master.get_variants()]
        lo.refresh(GLib.Bytes.new(CLEAN), TavHLS.ParseFlags.NONE)
        hi.refresh(GLib.Bytes.new(CLEAN.replace(b":6", b":4")), TavHLS.ParseFlags.NONE)
        self.assertEqual(group.add_playlist("http://example.com/v/lo.m3u8", lo, 0), [])
        found = group.add_playlist("http://example.com/v/hi.m3u8", hi, 1000)
        self.assertEqual([f.rule for f in found], ["group.target-duration-differs"])
        self.assertIsInstance(found[0], TavHLS.Finding)
        self.assertEqual(found[0].uri, "http://example.com/v/hi.m3u8")
        self.assertEqual(len(group.get_findings()), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
