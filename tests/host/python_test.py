# SPDX-License-Identifier: MIT
"""The ctypes module against the built library (COUNT_REFLECTIONS_LIBRARY)."""
import concurrent.futures
import math
import os
import signal
import subprocess
import sys
import time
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

    def test_errors_are_public_and_name_the_argument(self):
        """Each refusal is an ArgumentTypeError (a TypeError) or an
        ArgumentRangeError (a ValueError and an OverflowError), both
        ArgumentErrors, with a message that names the argument in a
        sentence."""
        type_error, range_error = count_reflections.ArgumentTypeError, count_reflections.ArgumentRangeError
        for error, bases in ((type_error, (TypeError, count_reflections.ArgumentError)),
                             (range_error, (ValueError, OverflowError, count_reflections.ArgumentError))):
            for base in bases:
                self.assertTrue(issubclass(error, base), (error, base))
        cases = (  # position, value, error, message
            (0, True, type_error, "max_shell must be an integer, not a bool"),
            (0, 3.0, type_error, "max_shell must be an integer, not a float"),
            (0, None, type_error, "max_shell must be an integer, not None"),
            (0, Fraction(3), type_error, "max_shell must be an integer, not a Fraction"),
            (0, 2**31, range_error, "max_shell is 2147483648, outside the int32 range -2147483648 to 2147483647"),
            (0, -(10**5000), range_error,
             "max_shell is an int of about 10^5000, outside the int32 range -2147483648 to 2147483647"),
            (1, "1", type_error, "scale_x must be a real number, not a str"),
            (2, 1j, type_error, "scale_y must be a real number, not a complex"),
            (3, False, type_error, "scale_z must be a real number, not a bool"),
            (4, b"2", type_error, "radius must be a real number, not a bytes"),
            (4, 10**400, range_error, "radius is an int of about 10^400, beyond the range of a double"),
            (5, Fraction(-(10**400), 3), range_error,
             "radius_scale is a Fraction of about 10^399, beyond the range of a double"),
        )
        for where, get in self.CALLABLES:
            count = get()
            for position, value, error, message in cases:
                args = [3, 1.0, 1.0, 1.0, 2.0, 1.0]
                args[position] = value
                with self.subTest(call=where, position=position, value=type(value).__name__):
                    with self.assertRaises(error) as raised:
                        count(*args)
                    self.assertEqual(type(raised.exception), error)
                    self.assertEqual(str(raised.exception), message)

    def test_ctrl_c_interrupts_a_long_call_at_once(self):
        """SIGINT during a call of some 15 s: KeyboardInterrupt in the
        module, exit status 130 on the command line, each within 1 s (the
        call goes on in a worker thread until the process exits)."""
        script = ("import sys, count_reflections\n"
                  "print('calling', flush=True)\n"
                  "count_reflections.shoebox_test(540000, 1, 1, 1, 3e5, 1)\n"
                  "print('returned', flush=True)\n")
        environment = dict(os.environ, PYTHONPATH=PYTHON_DIR)
        for how, command, status in (("module", [sys.executable, "-c", script], -signal.SIGINT),
                                     ("command line", [sys.executable, "-m", "count_reflections", "540000",
                                                       "1", "1", "1", "3e5", "1"], 130)):
            with self.subTest(how=how):
                child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                         env=environment)
                try:
                    if how == "module":
                        self.assertEqual(child.stdout.readline(), "calling\n")
                    time.sleep(0.5)  # well into the call
                    self.assertIsNone(child.poll(), "the call ended before the signal")
                    sent = time.monotonic()
                    child.send_signal(signal.SIGINT)
                    out, err = child.communicate(timeout=120)
                    seconds = time.monotonic() - sent
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.communicate()
                self.assertEqual(child.returncode, status, err)
                self.assertNotIn("returned", out)
                if how == "module":
                    self.assertTrue(err.rstrip().endswith("KeyboardInterrupt"), err)
                else:
                    self.assertEqual(err, "")
                self.assertLess(seconds, 1.0, f"{how}: exited {seconds:.2f} s after SIGINT")

    def test_long_calls_from_any_thread(self):
        """A call long enough for the worker thread counts the same from
        the main thread and from a pool's threads (which make it directly)."""
        cases = [case for case in known_counts.read() if case.group == "large"][:2]
        self.assertEqual(len(cases), 2)
        for where, get in self.CALLABLES:
            count = get()
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                pooled = list(pool.map(lambda case: count(case.max_shell, *case.reals), cases))
            with self.subTest(call=where):
                self.assertEqual(pooled, [case.count for case in cases])
                self.assertEqual([count(case.max_shell, *case.reals) for case in cases],
                                 [case.count for case in cases])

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
        errors, the command line and the version; every name in it exists."""
        self.assertEqual(sorted(count_reflections.__all__),
                         ["ArgumentError", "ArgumentRangeError", "ArgumentTypeError", "LibraryError", "__version__",
                          "load", "main", "shoebox_test", "work_bound"])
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
        for words in ("Ctrl-C", "KeyboardInterrupt", "goes\n    on in the background"):
            self.assertIn(words, count_reflections.shoebox_test.__doc__)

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
