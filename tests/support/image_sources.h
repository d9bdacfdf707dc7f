// SPDX-License-Identifier: MIT
// The image sources of a shoebox room, by the image method of room
// acoustics, written out on its own: it shares no code with src/ and knows
// nothing of octahedra, odd coordinates or ellipsoids.  The room reading of
// the count (README, "Rooms") is checked against it.
#ifndef COUNT_REFLECTIONS_TESTS_IMAGE_SOURCES_H
#define COUNT_REFLECTIONS_TESTS_IMAGE_SOURCES_H

#include <cstdint>
#include <vector>

namespace image_sources {

// A shoebox room [0, Lx] x [0, Ly] x [0, Lz] with rigid walls, a source and
// a listener inside it, all in metres.
struct room {
  double length[3];
  double source[3];
  double listener[3];
};

// The room with the source in the corner (0, 0, 0) and the listener in the
// opposite corner (Lx, Ly, Lz): the geometry of the room reading.
room corner_to_corner(double length_x, double length_y, double length_z);

// The image sources of order at most max_order whose path to the listener
// is shorter than path (a length in metres): how many there are of each
// order (by_order[k] for k = 0 .. max_order; images that coincide count
// once each), their total, and how clear path lies of every image's
// distance: the least |distance - path| over all images of order at most
// max_order, or path / 1000 if that is less.  (A case whose path lies
// within rounding of some image's distance would test the last bit of a
// square root, not the reading.)  Each length must be positive and finite.
struct survey {
  std::vector<int64_t> by_order;
  int64_t total;
  double clearance;
};
survey survey_within(const room& r, int64_t max_order, double path);

}  // namespace image_sources

#endif
