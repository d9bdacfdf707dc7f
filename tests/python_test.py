# SPDX-License-Identifier: MIT
"""The ctypes module against the built library (COUNT_REFLECTIONS_LIBRARY)."""
import math
import os
import subprocess
import sys
import unittest

PYTHON_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python")
sys.path.insert(0, PYTHON_DIR)
sys.path.insert(0, os.path.dirname(__file__))
import count_reflections  # noqa: E402
import known_counts  # noqa: E402


class ShoeboxTest(unittest.TestCase):
    def test_table_of_known_counts(self):
        for case in known_counts.read():
            with self.subTest(group=case.group, max_shell=case.max_shell,
                              reals=[v.hex() for v in case.reals], why=case.why):
                self.assertEqual(count_reflections.shoebox_test(case.max_shell, *case.reals), case.count)

    def test_counts_beyond_32_bits(self):
        cases = [
            ((2000, 1, 1, 1, math.inf, 1), 10674672001),   # above 2^32: needs restype c_int64
            ((1600000, 1, 1, 1, math.inf, 1), 5461338453337600001),
            ((2000000, 1, 1, 1, math.inf, 1), 2**63 - 1),  # saturates
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(count_reflections.shoebox_test(*args), expected)

    def test_int32_extremes_are_accepted(self):
        self.assertEqual(count_reflections.shoebox_test(-(2**31), 1, 1, 1, 2, 1), 0)
        # S < 4 needs every odd coordinate to be +-1: U in {-1, 0, 1, 2} on each axis.
        self.assertEqual(count_reflections.shoebox_test(2**31 - 1, 1, 1, 1, 2, 1), 64)

    def test_bad_max_shell_is_rejected(self):
        for bad in (2**31, -(2**31) - 1, 2**32 + 1, 1.0, "3", True, None):
            with self.subTest(max_shell=bad):
                with self.assertRaises(ValueError):
                    count_reflections.shoebox_test(bad, 1, 1, 1, 2, 1)

    def test_non_real_arguments_are_rejected(self):
        for bad in ("1.5", None, 1j):
            with self.subTest(radius=bad):
                with self.assertRaises(TypeError):
                    count_reflections.shoebox_test(3, 1, 1, 1, bad, 1)

    def test_command_line(self):
        def run(*args):
            environment = dict(os.environ, PYTHONPATH=PYTHON_DIR)
            return subprocess.run([sys.executable, "-m", "count_reflections", *args],
                                  capture_output=True, text=True, env=environment)
        done = run("1", "1", "1", "1", "2", "1")
        self.assertEqual((done.returncode, done.stdout), (0, "7\n"))
        done = run("2", "0x1.48945289218cfp+0", "0", "0", "0x1.ecde7bcdb2537p+1", "1")  # hex floats
        self.assertEqual((done.returncode, done.stdout), (0, "24\n"))
        for flag in ("--help", "-h"):
            done = run(flag)
            self.assertEqual(done.returncode, 0)
            self.assertIn("usage:", done.stdout)
        bad = run("2147483648", "1", "1", "1", "2", "1")
        self.assertEqual(bad.returncode, 2)
        self.assertIn("outside int32", bad.stderr)
        missing = run("3", "1")
        self.assertEqual(missing.returncode, 2)
        self.assertIn("usage:", missing.stderr)


if __name__ == "__main__":
    unittest.main()
