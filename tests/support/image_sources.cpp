// SPDX-License-Identifier: MIT
// The image method of room acoustics for a shoebox room, from the textbook
// and nothing else: each wall is a mirror, so the sound reflected by walls
// reaches the listener as if from an image of the source in a mirrored copy
// of the room, and one image stands for one path of reflections.
//
// Along one axis of length L, with the source at s: a mirror in the wall
// u = 0 maps u to -u, one in the wall u = L maps u to 2L - u.  Composing
// them gives every image
//
//     u = 2 m L + (1 - 2 p) s,   m an integer, p = 0 or 1,
//
// (p = 1: an odd number of mirrors, which flip the room), and the image
// (m, p) is reached by |m - p| + |m| reflections off the two walls of that
// axis: (0, 0) is the source itself, (0, 1) its mirror in u = 0 and (1, 1)
// its mirror in u = L (one reflection each), (1, 0) the mirror of (0, 1) in
// u = L (two), and so on.  In three dimensions an image picks (m, p) on each
// axis; its order is the sum of the three axes' reflections, and its path to
// the listener is its straight-line distance to the listener.
#include "image_sources.h"

#include <cmath>
#include <cstdlib>

namespace {

// The images along one axis: the reflections off that axis's walls, and
// the signed distance along it to the listener.
struct axis_image {
  int64_t reflections;
  double offset;
};

// Every image along one axis reached by at most max_order reflections and
// lying within reach of the listener along that axis.
std::vector<axis_image> axis_images(double length, double source, double listener, int64_t max_order,
                                    double reach) {
  // |m - p| + |m| >= 2|m| - 1, and |2 m L| <= reach + |s| + |l| for an image
  // within reach: m is bounded both ways.
  const int64_t by_order = (max_order + 1) / 2;
  const double by_reach = std::floor((reach + std::fabs(source) + std::fabs(listener)) / (2 * length)) + 1;
  const int64_t most = by_reach < static_cast<double>(by_order) ? static_cast<int64_t>(by_reach) : by_order;
  std::vector<axis_image> found;
  for (int64_t m = -most; m <= most; ++m) {
    for (int64_t p = 0; p <= 1; ++p) {
      const int64_t reflections = std::llabs(m - p) + std::llabs(m);
      const double position = 2 * static_cast<double>(m) * length + (1 - 2 * p) * source;
      const double offset = position - listener;
      if (reflections <= max_order && std::fabs(offset) <= reach) found.push_back({reflections, offset});
    }
  }
  return found;
}

}  // namespace

namespace image_sources {

room corner_to_corner(double length_x, double length_y, double length_z) {
  return {{length_x, length_y, length_z}, {0, 0, 0}, {length_x, length_y, length_z}};
}

survey survey_within(const room& r, int64_t max_order, double path) {
  // An image farther than path + path / 1000 is clear of path by more than
  // the cap of the clearance: only the images within that reach matter.
  const double cap = path / 1000, reach = path + cap;
  std::vector<axis_image> along[3];
  for (int axis = 0; axis < 3; ++axis) {
    if (!(r.length[axis] > 0 && std::isfinite(r.length[axis]))) std::abort();
    along[axis] = axis_images(r.length[axis], r.source[axis], r.listener[axis], max_order, reach);
  }
  survey found{std::vector<int64_t>(static_cast<size_t>(max_order + 1), 0), 0, cap};
  for (const axis_image& x : along[0]) {
    for (const axis_image& y : along[1]) {
      const int64_t xy_order = x.reflections + y.reflections;
      const double xy_square = x.offset * x.offset + y.offset * y.offset;
      if (xy_order > max_order || xy_square > reach * reach) continue;
      for (const axis_image& z : along[2]) {
        const int64_t order = xy_order + z.reflections;
        if (order > max_order) continue;
        const double distance = std::sqrt(xy_square + z.offset * z.offset);
        found.clearance = std::fmin(found.clearance, std::fabs(distance - path));
        if (distance < path) {
          ++found.by_order[static_cast<size_t>(order)];
          ++found.total;
        }
      }
    }
  }
  return found;
}

}  // namespace image_sources
