#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""skip_reasons.py against logs written as ctest writes them: a script's
"SKIP: " line, a gtest skip's message, tests that passed or failed, and the
run still being written (LastTest.log.tmp) beside the previous one."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "skip_reasons.py")


def block(number, name, output, ending="Test Passed."):
    return (f"{number}/4 Testing: {name}\n{number}/4 Test: {name}\nCommand: \"/bin/sh\" \"x.sh\"\n"
            f"Directory: /b\n\"{name}\" start time: Jan 02 03:26 UTC\nOutput:\n"
            f"----------------------------------------------------------\n{output}<end of output>\n"
            f"Test time =   0.00 sec\n----------------------------------------------------------\n{ending}\n"
            f"\"{name}\" end time: Jan 02 03:26 UTC\n\"{name}\" time elapsed: 00:00:00\n"
            f"----------------------------------------------------------\n\n")


GTEST_SKIP = ("[ RUN      ] Table/LargeKnownCount.ColumnCountAndKernelsAgree/Row0\n"
              "/src/tests/exactness/near_surface_test.cpp:470: Skipped\n"
              "this build would take minutes over these\n"
              "[  SKIPPED ] Table/LargeKnownCount.ColumnCountAndKernelsAgree/Row0 (0 ms)\n")
SKIP_EXPRESSION = "Test Pass Reason:\nSkip regular expression found in output. Regex=[\\[  SKIPPED \\]]"
RUN = ("Start testing: Jan 02 03:26 UTC\n----------------------------------------------------------\n"
       + block(1, "build.header_without_warnings", "36 compiles\nSKIP: clang++ knows no -std= of c++23/c++2b\n")
       + block(2, "Table/LargeKnownCount.ColumnCountAndKernelsAgree/Row0", GTEST_SKIP, SKIP_EXPRESSION)
       + block(3, "host.front_doors", "87 cases, 0 failures\n")
       + block(4, "build.gcc_address_undefined", "  inner: SKIP: not at a line's start\n", "Test Failed.")
       + "End testing: Jan 02 03:26 UTC\n")


class SkipReasons(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as build:
            os.makedirs(os.path.join(build, "Testing", "Temporary"))
            for name, text in files.items():
                with open(os.path.join(build, "Testing", "Temporary", name), "w", encoding="utf-8") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, build], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return done.stdout

    def test_each_skipped_test_with_its_reason(self):
        self.assertEqual(self.run_on({"LastTest.log": RUN}),
                         "\nWhy the skipped tests did not run:\n"
                         "\tbuild.header_without_warnings: clang++ knows no -std= of c++23/c++2b\n"
                         "\tTable/LargeKnownCount.ColumnCountAndKernelsAgree/Row0: "
                         "this build would take minutes over these\n")

    def test_the_run_being_written_before_the_last_one(self):
        passed = RUN.replace("SKIP: clang++", "clang++").replace(SKIP_EXPRESSION, "Test Passed.")
        self.assertIn("build.header_without_warnings", self.run_on({"LastTest.log.tmp": RUN, "LastTest.log": passed}))
        self.assertEqual(self.run_on({"LastTest.log": passed}), "")

    def test_no_log_is_no_summary(self):
        self.assertEqual(self.run_on({}), "")


if __name__ == "__main__":
    unittest.main()
