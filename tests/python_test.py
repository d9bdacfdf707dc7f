# SPDX-License-Identifier: MIT
"""The ctypes module against the built library (COUNT_REFLECTIONS_LIBRARY)."""
import math
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))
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

    def test_script(self):
        script = os.path.join(os.path.dirname(__file__), "..", "examples", "count_reflections.py")
        done = subprocess.run([sys.executable, script, "1", "1", "1", "1", "2", "1"],
                              capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout, "7\n")
        bad = subprocess.run([sys.executable, script, "2147483648", "1", "1", "1", "2", "1"],
                             capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2)
        self.assertIn("outside int32", bad.stderr)


if __name__ == "__main__":
    unittest.main()
