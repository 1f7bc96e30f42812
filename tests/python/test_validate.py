# SPDX-License-Identifier: LGPL-2.1-or-later
"""Validation from Python: the findings of one text and of a validator over
reloads, as records with their severity, section, line and count."""
import unittest

from support import TavHLS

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
