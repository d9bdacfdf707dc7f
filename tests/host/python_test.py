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
        module, which stops the call (no child process left, no thread
        still counting), and on the command line a death by SIGINT, so
        that a shell loop stops too; each within 1 s.  The signal goes to
        the process, or to its whole process group as a terminal's Ctrl-C
        does (the call's child process then gets it too)."""
        script = ("import os, sys, time, count_reflections\n"
                  "def parent(pid):\n"
                  "    try:\n"
                  "        with open(f'/proc/{pid}/stat') as f:\n"
                  "            return int(f.read().rsplit(')', 1)[1].split()[1])\n"
                  "    except OSError:  # a process that has just ended\n"
                  "        return None\n"
                  "print('calling', flush=True)\n"
                  "try:\n"
                  "    count_reflections.shoebox_test(540000, 1, 1, 1, 3e5, 1)\n"
                  "    print('returned', flush=True)\n"
                  "except KeyboardInterrupt:\n"
                  "    children = [p for p in os.listdir('/proc') if p.isdigit() and parent(p) == os.getpid()]\n"
                  "    before = time.process_time()\n"
                  "    time.sleep(0.5)\n"
                  "    print('children', len(children), 'busy', round(time.process_time() - before, 2), flush=True)\n"
                  "    raise\n")
        environment = dict(os.environ, PYTHONPATH=PYTHON_DIR)
        command_line = [sys.executable, "-m", "count_reflections", "540000", "1", "1", "1", "3e5", "1"]
        for how, command, group in (("module", [sys.executable, "-c", script], False),
                                    ("module, Ctrl-C to the group", [sys.executable, "-c", script], True),
                                    ("command line", command_line, False),
                                    ("command line, Ctrl-C to the group", command_line, True)):
            with self.subTest(how=how):
                child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                         env=environment, start_new_session=group)
                try:
                    if how.startswith("module"):
                        self.assertEqual(child.stdout.readline(), "calling\n")
                    time.sleep(0.5)  # well into the call
                    self.assertIsNone(child.poll(), "the call ended before the signal")
                    sent = time.monotonic()
                    if group:
                        os.killpg(child.pid, signal.SIGINT)
                    else:
                        child.send_signal(signal.SIGINT)
                    out, err = child.communicate(timeout=120)
                    seconds = time.monotonic() - sent
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.communicate()
                self.assertEqual(child.returncode, -signal.SIGINT, err)
                self.assertNotIn("returned", out)
                if how.startswith("module"):
                    self.assertTrue(err.rstrip().endswith("KeyboardInterrupt"), err)
                    words = out.split()
                    self.assertEqual(words[:3], ["children", "0", "busy"], out)
                    self.assertLess(float(words[3]), 0.2, f"{how}: the call went on counting: {out}")
                else:
                    self.assertEqual(err, "")
                self.assertLess(seconds, 1.5, f"{how}: exited {seconds:.2f} s after SIGINT")

    def test_a_call_that_may_take_more_than_ten_seconds_runs_in_a_child(self):
        """By the work bound's time rule, a call that may take more than ten
        seconds runs in a child process, with the count of any other call;
        a shorter one does not."""
        long_call = (320000, 1, 1, 1, 160000, 1)  # 11.4 s by the rule, some 0.5 s
        self.assertGreater(count_reflections.work_bound(*long_call) * 0.2e-9, 10.0)
        short_call = (100000, 1, 1, 1, 50000, 1)  # 2 s by the rule, some 0.03 s
        self.assertLess(count_reflections.work_bound(*short_call) * 0.2e-9, 10.0)
        real = count_reflections._in_child
        for where, get in self.CALLABLES:
            count = get()
            made = []
            count_reflections._in_child = lambda *args: made.append(args) or real(*args)
            try:
                with self.subTest(call=where):
                    self.assertEqual(count(*long_call), 17157284678818560)
                    self.assertEqual(len(made), 1)
                    self.assertEqual(count(*short_call), 523598775329728)
                    self.assertEqual(len(made), 1)
            finally:
                count_reflections._in_child = real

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
        """__all__ is what help() lists: the count, in a room's terms too, its
        work bound, load, the errors, the command line and the version;
        every name in it exists."""
        self.assertEqual(sorted(count_reflections.__all__),
                         ["ArgumentError", "ArgumentRangeError", "ArgumentTypeError", "LibraryError", "__version__",
                          "count_image_sources", "count_image_sources_per_order", "load", "main", "shoebox_test",
                          "work_bound"])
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
        for words in ("Ctrl-C", "KeyboardInterrupt", "child process", "goes on in the background",
                      "only the end of the process stops it"):
            self.assertIn(words, " ".join(count_reflections.shoebox_test.__doc__.split()))

    def test_main_takes_a_sequence_of_str(self):
        for bad in ("3 1 1 1 2 1", b"3", [3, 1, 1, 1, 2, 1], ["3", None]):
            with self.subTest(argv=bad):
                with self.assertRaises(TypeError):
                    count_reflections.main(bad)

    def test_version_is_the_projects(self):
        self.assertEqual(count_reflections.__version__, os.environ["COUNT_REFLECTIONS_VERSION"])


class RoomTest(unittest.TestCase):
    """The count in a room's terms: count_image_sources and
    count_image_sources_per_order against the room reading's table
    (tests/exactness/rooms.txt, which tests/exactness/room_test.cpp checks
    against the image sources), with shoebox_test's checks."""

    FUNCTIONS = (count_reflections.count_image_sources, count_reflections.count_image_sources_per_order)

    def test_the_table_corner_to_corner(self):
        cases = known_counts.read_rooms()
        self.assertGreaterEqual(len([case for case in cases if case.group == "issue"]), 5)
        for case in cases:
            for how, timing in (("time", {"time": case.time, "speed_of_sound": case.speed}),
                                ("path", {"path": case.time * case.speed})):
                with self.subTest(case=case, how=how):
                    self.assertEqual(count_reflections.count_image_sources(
                        lengths=case.lengths, max_order=case.order, **timing), case.count)
            if case.speed == count_reflections.SPEED_OF_SOUND:
                with self.subTest(case=case, how="the default speed"):
                    self.assertEqual(count_reflections.count_image_sources(
                        lengths=case.lengths, max_order=case.order, time=case.time), case.count)

    def test_per_order_counts_are_the_differences(self):
        worked = sorted((case for case in known_counts.read_rooms() if case.group == "worked"), key=lambda case: case.order)
        totals = [case.count for case in worked]
        self.assertEqual([case.order for case in worked], list(range(len(worked))))
        first = worked[0]
        per_order = count_reflections.count_image_sources_per_order(
            lengths=first.lengths, max_order=len(worked) - 1, time=first.time, speed_of_sound=first.speed)
        self.assertEqual(per_order, [n - before for n, before in zip(totals, [0] + totals[:-1])])
        self.assertEqual(per_order, [1, 6, 18, 38, 66, 102, 143, 180, 203, 206, 186, 142, 82, 30, 5, 0])
        self.assertEqual(count_reflections.count_image_sources_per_order(lengths=(5, 4, 3), max_order=-1,
                                                                         time=0.08), [])

    def test_arguments_are_checked_as_shoebox_test_checks_them(self):
        type_error, range_error = count_reflections.ArgumentTypeError, count_reflections.ArgumentRangeError
        good = {"lengths": (5, 4, 3), "max_order": 3, "time": 0.03}
        cases = (  # changed arguments, error, message
            ({"max_order": 3.0}, type_error, "max_order must be an integer, not a float"),
            ({"max_order": True}, type_error, "max_order must be an integer, not a bool"),
            ({"max_order": 2**31}, range_error,
             "max_order is 2147483648, outside the int32 range -2147483648 to 2147483647"),
            ({"lengths": "543"}, type_error, "lengths must be three real numbers (Lx, Ly, Lz), not a str"),
            ({"lengths": 5}, type_error, "lengths must be three real numbers (Lx, Ly, Lz), not an int"),
            ({"lengths": (5, 4)}, type_error, "lengths must be three real numbers (Lx, Ly, Lz), not 2 of them"),
            ({"lengths": (5, 4, "3")}, type_error, "lengths[2] must be a real number, not a str"),
            ({"lengths": (10**400, 4, 3)}, range_error, "lengths[0] is an int of about 10^400, beyond the range of a double"),
            ({"time": None, "path": "10"}, type_error, "path must be a real number, not a str"),
            ({"time": 1j}, type_error, "time must be a real number, not a complex"),
            ({"speed_of_sound": False}, type_error, "speed_of_sound must be a real number, not a bool"),
            ({"time": None}, TypeError, "give time (and speed_of_sound, 343 m/s by default) or path"),
            ({"path": 10.0}, TypeError, "give path, or time with speed_of_sound, not both"),
        )
        for function in self.FUNCTIONS:
            for changed, error, message in cases:
                with self.subTest(function=function.__name__, changed=changed):
                    with self.assertRaises(error) as raised:
                        function(**dict(good, **changed))
                    self.assertEqual(type(raised.exception), error)
                    self.assertEqual(str(raised.exception), message)
            with self.subTest(function=function.__name__, positional=True):
                with self.assertRaises(TypeError):  # keyword arguments only
                    function((5, 4, 3), 3, 0.03)  # type: ignore[misc]
            with self.subTest(function=function.__name__, library=True):
                self.assertEqual(function(library=os.environ["COUNT_REFLECTIONS_LIBRARY"], **good),
                                 function(**good))

    def test_docstrings_give_the_units_and_the_corners(self):
        for function in self.FUNCTIONS:
            with self.subTest(function=function.__name__):
                for words in ("metres", "seconds", "one corner", "opposite corner", "image sources", "max_order"):
                    self.assertIn(words, " ".join(function.__doc__.split()))


if __name__ == "__main__":
    unittest.main()
