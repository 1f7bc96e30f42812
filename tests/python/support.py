# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the Python tests share: TavHLS loaded through the installed typelib.

CTest runs each test file with GI_TYPELIB_PATH and LD_LIBRARY_PATH naming a
prefix the build was installed into (TAVHLS_GI_PREFIX), so that the tests
see what a user of the installed library sees.  Without PyGObject a test
is skipped (exit 77), or fails when CI is set.
"""
import os
import sys

SKIP = 77


def _give_up(reason):
    if os.environ.get("CI"):
        print("FAIL: " + reason + " (CI is set, so this is no skip)")
        sys.exit(1)
    print("skipped: " + reason)
    sys.exit(SKIP)


try:
    import gi
except ImportError:
    _give_up("PyGObject (python3-gi) is not installed")

VERSION = os.environ.get("TAVHLS_GI_VERSION", "0.3")
try:
    gi.require_version("GLib", "2.0")
    gi.require_version("GObject", "2.0")
    gi.require_version("GIRepository", "2.0")
    gi.require_version("TavHLS", VERSION)
except ValueError as error:
    # The tools were found, so a missing typelib is a fault of the build.
    print("FAIL: %s" % error)
    sys.exit(1)

from gi.repository import GIRepository, GLib, GObject, TavHLS  # noqa: E402,F401


def typelib_path():
    """Where the TavHLS typelib was loaded from."""
    return GIRepository.Repository.get_default().get_typelib_path("TavHLS")


def has_function(owner, name):
    """Whether the typelib has a function (or method) of that name."""
    return hasattr(owner, name)


def bytes_of(text):
    return GLib.Bytes.new(text.encode("utf-8"))
