# SPDX-License-Identifier: MIT
"""One call of count_reflections_shoebox_test, for the figures of doc/: the
definition's test in its own order (Python floats are IEEE doubles, and
Python fuses no multiply with an add), the literal enumeration of the
octahedron, and the library's count when it can be loaded."""
import os
import sys


class Call:
    def __init__(self, max_shell, weights, radius, radius_scale):
        self.max_shell, self.weights, self.radius, self.radius_scale = max_shell, weights, radius, radius_scale

    def passes(self, x, y, z):
        """The ellipsoid test at odd coordinates (x, y, z)."""
        sx, sy, sz = self.weights
        sx2, sy2, sz2 = sx * sx, sy * sy, sz * sz
        r = self.radius * self.radius_scale
        t = r * r
        return ((sx2 * x) * x + (sy2 * y) * y) + (sz2 * z) * z < t

    def points(self):
        """Every point (X, Y, Z) of the octahedron with its verdict: the definition as written."""
        n = self.max_shell
        for x in range(-n, n + 1):
            for y in range(-(n - abs(x)), n - abs(x) + 1):
                rest = n - abs(x) - abs(y)
                for z in range(-rest, rest + 1):
                    yield x, y, z, self.passes(odd(x), odd(y), odd(z))

    def literal_count(self):
        return sum(p[3] for p in self.points())

    def library_count(self):
        """The library's count, or None when the module or the library cannot be loaded."""
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
        try:
            import count_reflections
            return count_reflections.shoebox_test(self.max_shell, *self.weights, self.radius, self.radius_scale)
        except (ImportError, OSError):
            return None


def odd(u):
    """The odd coordinate 2 ceil(u / 2) - 1 of an integer coordinate u."""
    return 2 * (-(-u // 2)) - 1
