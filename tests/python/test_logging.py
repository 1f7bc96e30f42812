# SPDX-License-Identifier: LGPL-2.1-or-later
"""The parser's log from Python: the category, the threshold, a log
function written in Python receiving the parser's own lines."""
import unittest

from support import GLib, TavHLS

WARNS = b"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:abc,\na.ts\n#EXTINF:6,\nb.ts\n"


LINES = []


def keep(category, level, file, function, line, message, data):
    LINES.append((category.name, level, function, message, data))


class Logging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.category = TavHLS.debug_init()
        # The default writer is the one added without data (0).  A function
        # added from Python stays for the process: its C pointer is the
        # binding's own, so no call can name it for removal.
        TavHLS.debug_remove_log_function_by_data(0)
        TavHLS.debug_add_log_function(keep, "tests")

    def setUp(self):
        LINES.clear()
        self.before = TavHLS.debug_get_threshold()

    def tearDown(self):
        TavHLS.debug_set_threshold(self.before)

    def load(self):
        return TavHLS.MasterPlaylist.load(GLib.Bytes.new(WARNS), "http://example.com/a/index.m3u8",
                                          TavHLS.ParseFlags.NONE)

    def test_the_category_is_the_parsers(self):
        self.assertEqual(self.category.name, "tavhls")

    def test_warnings_reach_a_python_log_function(self):
        TavHLS.debug_set_threshold(TavHLS.DebugLevel.WARNING)
        self.assertEqual(TavHLS.debug_get_threshold(), TavHLS.DebugLevel.WARNING)
        self.load()
        self.assertEqual(LINES, [("tavhls", TavHLS.DebugLevel.WARNING, "tav_m3u8_update",
                                       "Can't read EXTINF duration", "tests")])

    def test_nothing_below_the_threshold(self):
        TavHLS.debug_set_threshold(TavHLS.DebugLevel.ERROR)
        self.load()
        self.assertEqual(LINES, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
