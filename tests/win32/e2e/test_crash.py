"""A crash of kavo.exe under Wine: an access violation in one of its threads
leaves a minidump in %LOCALAPPDATA%\\<package>\\crashes\\ (the system's dbghelp
writes it) and the process still ends with the exception's code. The test
reads the dump's own layout: the header, the stream directory, the
exception stream and the comment naming the version."""
import glob
import json
import os
import shutil
import struct
import unittest

import wine_e2e as w
from test_product import login_window

PACKAGE = "kavo-demo"  # the shipped demo brand's package (resources/operator.xml)
VERSION = "1.0.0"
ACCESS_VIOLATION = 0xC0000005
EXCEPTION_STREAM = 6
COMMENT_STREAM_W = 11


def streams(dump):
    """The stream directory of a minidump: {stream type: (size, offset)}."""
    signature, _version, count, directory = struct.unpack_from("<4sIII", dump, 0)
    if signature != b"MDMP":
        raise AssertionError("the dump starts with %r" % dump[:4])
    found = {}
    for i in range(count):
        kind, size, offset = struct.unpack_from("<III", dump, directory + 12 * i)
        found[kind] = (size, offset)
    return found


class CrashDumpTest(unittest.TestCase):

    def setUp(self):
        self.crashes = os.path.join(w.user_dir(), "AppData", "Local", PACKAGE, "crashes")
        shutil.rmtree(self.crashes, ignore_errors=True)
        if login_window() is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        self.client = w.WineProcess(os.environ["KAVO_EXE"], name="crash")

    def tearDown(self):
        self.client.kill()

    def test_an_access_violation_leaves_a_minidump_and_ends_with_its_code(self):
        login = w.wait_for(login_window, 120, what="the login window")
        code, output = w.run_windows_program(os.environ["KAVO_WINQUERY"], ["crash", str(login["pid"])],
                                             timeout=90)
        self.assertEqual(code, 0, output)
        self.assertEqual(json.loads(output.strip().splitlines()[-1])["exitCode"], ACCESS_VIOLATION)
        dumps = glob.glob(os.path.join(self.crashes, "crash-*.dmp"))
        self.assertEqual(len(dumps), 1, os.listdir(os.path.dirname(self.crashes)))
        self.assertRegex(os.path.basename(dumps[0]), r"^crash-\d{12}-%d\.dmp$" % login["pid"])
        with open(dumps[0], "rb") as f:
            dump = f.read()
        found = streams(dump)
        self.assertIn(EXCEPTION_STREAM, found)
        size, offset = found[EXCEPTION_STREAM]
        # MINIDUMP_EXCEPTION_STREAM: thread id, alignment, then the record's code.
        self.assertGreaterEqual(size, 16)
        self.assertEqual(struct.unpack_from("<I", dump, offset + 8)[0], ACCESS_VIOLATION)
        self.assertIn(COMMENT_STREAM_W, found)
        size, offset = found[COMMENT_STREAM_W]
        comment = dump[offset:offset + size].decode("utf-16-le").rstrip("\0")
        self.assertIn("version " + VERSION, comment)
        w.wait_for(lambda: not self.client.running(), 30, what="wine to end")


if __name__ == "__main__":
    unittest.main()
