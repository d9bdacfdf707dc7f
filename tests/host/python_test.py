# SPDX-License-Identifier: MIT
"""The ctypes module against the built library (COUNT_REFLECTIONS_LIBRARY)."""
import math
import os
import subprocess
import sys
import unittest
from fractions import Fraction

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON_DIR = os.path.join(TESTS_DIR, "..", "python")
sys.path.insert(0, PYTHON_DIR)
sys.path.insert(0, os.path.join(TESTS_DIR, "exactness"))  # known_counts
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

    def test_work_bound_as_tabled(self):
        # The same table as the header's test (tests/cost/work_bounds.txt).
        path = os.path.join(TESTS_DIR, "cost", "work_bounds.txt")
        rows = 0
        with open(path, encoding="utf-8") as table:
            for line in table:
                if not line.strip() or line.startswith("#"):
                    continue
                fields = line.split()
                shell = int(fields[0])
                reals = [float.fromhex(v) if v not in ("inf", "nan") else float(v) for v in fields[1:6]]
                expected = float.fromhex(fields[6])
                with self.subTest(line=line.strip()):
                    self.assertLessEqual(abs(count_reflections.work_bound(shell, *reals) - expected), 1e-9 * expected)
                rows += 1
        self.assertGreaterEqual(rows, 20)
        with self.assertRaises(TypeError):
            count_reflections.work_bound(3.0, 1, 1, 1, 2, 1)
        with self.assertRaises(ValueError):
            count_reflections.work_bound(2**31, 1, 1, 1, 2, 1)

    def test_int32_extremes_are_accepted(self):
        self.assertEqual(count_reflections.shoebox_test(-(2**31), 1, 1, 1, 2, 1), 0)
        # S < 4 needs every odd coordinate to be +-1: U in {-1, 0, 1, 2} on each axis.
        self.assertEqual(count_reflections.shoebox_test(2**31 - 1, 1, 1, 1, 2, 1), 64)

    # Every way to call the count: shoebox_test, and the function that
    # load() returns (bare ctypes would wrap 2**32 + 1 to 1, giving 7, and
    # 2**31 to -2**31, giving 0, and take True as 1).
    CALLABLES = (("shoebox_test", lambda: count_reflections.shoebox_test),
                 ("load()", lambda: count_reflections.load()),
                 ("load(library)", lambda: count_reflections.load(os.environ["COUNT_REFLECTIONS_LIBRARY"])))

    def test_wrong_types_raise_type_error_and_bad_values_value_error(self):
        for where, get in self.CALLABLES:
            count = get()
            for bad in (1.0, "3", True, False, None, 3j, Fraction(3)):
                with self.subTest(call=where, max_shell=bad):
                    with self.assertRaises(TypeError):
                        count(bad, 1, 1, 1, 2, 1)
            for bad in (2**31, -(2**31) - 1, 2**32 + 1, 2**32 + 3, 2**64):
                with self.subTest(call=where, max_shell=bad):
                    with self.assertRaises(ValueError):
                        count(bad, 1, 1, 1, 2, 1)
            for position in range(1, 6):
                for bad in ("1.5", None, 1j, True, False, b"1"):
                    args = [3, 1, 1, 1, 2, 1]
                    args[position] = bad
                    with self.subTest(call=where, args=args):
                        with self.assertRaises(TypeError):
                            count(*args)
        with self.assertRaises(TypeError):  # library is keyword-only
            count_reflections.shoebox_test(3, 1, 1, 1, 2, 1, os.environ["COUNT_REFLECTIONS_LIBRARY"])
        with self.assertRaises(TypeError):  # the loaded function takes no library
            count_reflections.load()(3, 1, 1, 1, 2, 1, library=os.environ["COUNT_REFLECTIONS_LIBRARY"])

    def test_integral_and_real_types_are_accepted(self):
        class Index:
            def __index__(self):
                return 3
        for where, get in self.CALLABLES:
            count = get()
            with self.subTest(call=where):
                self.assertEqual(count(Index(), 1, 1, 1, math.inf, 1), 63)
                self.assertEqual(count(3, Fraction(1), 1, 1, Fraction(7, 2), 1), 63)
                self.assertEqual(count(1, 1, 1, 1, 2, 1), 7)
                self.assertEqual(count(2**31 - 1, 1, 1, 1, 2, 1), 64)
                self.assertEqual(count(-(2**31), 1, 1, 1, 2, 1), 0)

    def test_a_real_beyond_double_range_raises_value_error(self):
        """ValueError, and also OverflowError, which float() raises."""
        for where, get in self.CALLABLES:
            count = get()
            for bad in (10**400, -(10**400), Fraction(10**400, 3)):
                for error in (ValueError, OverflowError):
                    with self.subTest(call=where, error=error.__name__):
                        with self.assertRaises(error):
                            count(3, 1, 1, 1, bad, 1)
            with self.subTest(call=where):
                self.assertEqual(count(3, 1, 1, 1, 1e308 * 10, 1), 63)  # a float: inf

    def test_library_errors(self):
        library = os.environ["COUNT_REFLECTIONS_LIBRARY"]
        self.assertEqual(count_reflections.shoebox_test(1, 1, 1, 1, 2, 1, library=library), 7)
        with self.assertRaises(count_reflections.LibraryError):
            count_reflections.load("libm.so.6")  # loads, but has no such symbol
        with self.assertRaises(count_reflections.LibraryError):
            count_reflections.load("/nonexistent/libcount_reflections.so.1")
        for empty in ({"library": ""}, {"path": ""}):
            with self.subTest(**empty):
                with self.assertRaises(count_reflections.LibraryError):
                    count_reflections.load(**empty)
        with self.assertRaises(count_reflections.LibraryError):
            count_reflections.load("")
        with self.assertRaises(count_reflections.LibraryError):
            count_reflections.shoebox_test(1, 1, 1, 1, 2, 1, library="")
        with self.assertRaises(count_reflections.LibraryError):
            count_reflections.load("lib\0count_reflections.so")
        for bad in (3, b"libm.so.6", ["libm.so.6"]):
            with self.subTest(library=bad):
                with self.assertRaises(TypeError):
                    count_reflections.load(bad)
        with self.assertRaises(TypeError):
            count_reflections.load(library, path=library)
        # path= is 1.0's name of library=; one path, one function.
        self.assertIs(count_reflections.load(path=library), count_reflections.load(library=library))
        self.assertIs(count_reflections.load(library), count_reflections.load())  # COUNT_REFLECTIONS_LIBRARY

    def test_public_names(self):
        """__all__ is what help() lists: the count, its work bound, load, the
        error, the command line and the version; every name in it exists."""
        self.assertEqual(sorted(count_reflections.__all__),
                         ["LibraryError", "__version__", "load", "main", "shoebox_test", "work_bound"])
        for name in count_reflections.__all__:
            self.assertTrue(hasattr(count_reflections, name), name)
        namespace = {}
        exec("from count_reflections import *", namespace)
        self.assertNotIn("Optional", namespace)
        self.assertNotIn("ctypes", namespace)

    def test_docstrings_say_what_is_counted(self):
        for where, function in (("module", count_reflections), ("shoebox_test", count_reflections.shoebox_test)):
            with self.subTest(where=where):
                for words in ("|X| + |Y| + |Z| <= max_shell", "strictly inside",
                              "((sx2 * x) * x + (sy2 * y) * y) + (sz2 * z) * z  <  r * r",
                              "radius_scale"):
                    self.assertIn(words, function.__doc__)
        self.assertIn("shoebox_test", count_reflections.load().__doc__)

    def test_main_takes_a_sequence_of_str(self):
        for bad in ("3 1 1 1 2 1", b"3", [3, 1, 1, 1, 2, 1], ["3", None]):
            with self.subTest(argv=bad):
                with self.assertRaises(TypeError):
                    count_reflections.main(bad)

    def test_version_is_the_projects(self):
        self.assertEqual(count_reflections.__version__, os.environ["COUNT_REFLECTIONS_VERSION"])

    def test_command_line_in_any_environment(self):
        """No traceback whatever COUNT_REFLECTIONS_LIBRARY names."""
        for value, status, message in (("libm.so.6", 1, "libm.so.6 has no symbol count_reflections_shoebox_test"),
                                       ("/", 1, "cannot load /: "),
                                       ("/nonexistent.so", 1, "cannot load /nonexistent.so: ")):
            with self.subTest(library=value):
                environment = dict(os.environ, PYTHONPATH=PYTHON_DIR, COUNT_REFLECTIONS_LIBRARY=value)
                done = subprocess.run([sys.executable, "-m", "count_reflections"], capture_output=True,
                                      text=True, env=environment)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertTrue(done.stderr.startswith("count_reflections: " + message), done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
        # An empty variable is as if unset: the SONAME, through the loader.
        environment = dict(os.environ, PYTHONPATH=PYTHON_DIR, COUNT_REFLECTIONS_LIBRARY="",
                           LD_LIBRARY_PATH=os.path.dirname(os.environ["COUNT_REFLECTIONS_LIBRARY"]))
        done = subprocess.run([sys.executable, "-m", "count_reflections"], capture_output=True,
                              text=True, env=environment)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "7\n", ""))

if __name__ == "__main__":
    unittest.main()
