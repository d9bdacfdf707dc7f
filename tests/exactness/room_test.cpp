// SPDX-License-Identifier: MIT
// The room reading of the count (README, "Rooms"): for a shoebox room of
// lengths Lx, Ly, Lz with the source in one corner and the listener in the
// opposite corner,
//
//     count_reflections_shoebox_test(order, Lx, Ly, Lz, t, c)
//
// is the number of image sources of order <= order whose path to the
// listener is shorter than c t.  The definition stays the contract; this is
// a theorem about it, and these tests keep it: the exported function,
// reached through dlopen, against the image method written out on its own
// (tests/support/image_sources.cpp), which shares no code with src/.
//
// Every case's path c t lies clear of every image's distance (by a millionth
// of the path at least, far beyond the rounding of a distance), so that a
// case checks the reading and not the last bit of a square root.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image_sources.h"
#include "support.h"

namespace {

using test_support::call;
using test_support::describe;
using test_support::exported;

// One row of tests/exactness/rooms.txt.
struct room_case {
  std::string group;
  double length[3];
  int32_t order;
  double time, speed;
  int64_t count;
};

std::vector<room_case> room_cases() {
  std::ifstream file(COUNT_REFLECTIONS_ROOMS);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", COUNT_REFLECTIONS_ROOMS);
    std::abort();
  }
  std::vector<room_case> cases;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    room_case c;
    std::string rest;
    fields >> c.group >> c.length[0] >> c.length[1] >> c.length[2] >> c.order >> c.time >> c.speed >> c.count;
    if (!fields || (fields >> rest)) {
      std::fprintf(stderr, "%s:%d: malformed line\n", COUNT_REFLECTIONS_ROOMS, number);
      std::abort();
    }
    cases.push_back(c);
  }
  if (cases.size() < 10) {
    std::fprintf(stderr, "%s: only %zu cases\n", COUNT_REFLECTIONS_ROOMS, cases.size());
    std::abort();
  }
  return cases;
}

// The call of the room reading, as the README gives it.
call room_call(const double length[3], int32_t order, double time, double speed) {
  return {order, length[0], length[1], length[2], time, speed};
}

// The least clearance a case's path must have from every image's distance,
// as a fraction of the path.
constexpr double least_clearance = 1e-6;

// Fails the test, with the call in hex floats, when the path lies too close
// to some image's distance for the case to test the reading.
bool clear(const image_sources::survey& s, const call& c, double path) {
  EXPECT_GE(s.clearance, least_clearance * path)
      << describe(c) << ": the path " << path << " m lies within " << s.clearance
      << " m of an image's distance; choose another time";
  return s.clearance >= least_clearance * path;
}

// The tabled rooms (the table, the README's worked room and its
// late echoes): the image sources, the exported function and the table
// agree.
TEST(RoomReading, TabledRoomsCornerToCorner) {
  for (const room_case& k : room_cases()) {
    const call c = room_call(k.length, k.order, k.time, k.speed);
    const double path = k.time * k.speed;
    const image_sources::survey s =
        image_sources::survey_within(image_sources::corner_to_corner(k.length[0], k.length[1], k.length[2]),
                                     k.order, path);
    if (!clear(s, c, path)) continue;
    EXPECT_EQ(s.total, k.count) << k.group << ": image sources of " << describe(c);
    EXPECT_EQ(exported(c), k.count) << k.group << ": " << describe(c);
  }
}

// Rooms of several shapes (whole and not whole metres, a square floor, a
// cube, a long hall), orders 0 to 20 and times from the direct sound alone
// to hundreds of echoes: at every order the exported function counts the
// image sources up to that order, so that the difference of two
// neighbouring orders is the number of image sources of that order.
TEST(RoomReading, SweepOfRoomsOrdersAndTimes) {
  const double rooms[][3] = {{5, 4, 3}, {5, 5, 3}, {7.3, 2.1, 3.9}, {2.5, 2.5, 2.5}, {31.7, 4.45, 6.05},
                             {0.61, 0.37, 0.29}};
  const double times[] = {0.0125, 0.031, 0.066, 0.097};
  const double speed = 343;
  const int32_t most = 20;
  int checked = 0;
  for (const auto& length : rooms) {
    for (const double time : times) {
      const double path = time * speed;
      const image_sources::survey s = image_sources::survey_within(
          image_sources::corner_to_corner(length[0], length[1], length[2]), most, path);
      if (!clear(s, room_call(length, most, time, speed), path)) continue;
      int64_t up_to = 0;
      for (int32_t order = 0; order <= most; ++order) {
        up_to += s.by_order[static_cast<size_t>(order)];
        const call c = room_call(length, order, time, speed);
        EXPECT_EQ(exported(c), up_to) << describe(c) << ": the image sources of order <= " << order;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 6 * 4 * 21);
}

// The function has no argument that places the source or the listener: at
// other positions the image sources are others, and so is their number
// (the last column of the table, whose enumeration was written
// apart from this one).  Only the direct sound, order 0, is the same.
TEST(RoomReading, OtherPositionsGiveOtherCounts) {
  struct elsewhere {
    double length[3];
    int32_t order;
    double time;
    int64_t count;
  };
  const elsewhere cases[] = {{{5, 4, 3}, 0, 0.03, 1},
                             {{5, 4, 3}, 3, 0.03, 49},
                             {{5, 4, 3}, 10, 0.08, 1199},
                             {{5, 5, 3}, 8, 0.06, 486},
                             {{7.3, 2.1, 3.9}, 6, 0.05, 230}};
  for (const elsewhere& k : cases) {
    const image_sources::room r = {{k.length[0], k.length[1], k.length[2]}, {1.1, 0.7, 1.3}, {3.2, 2.9, 1.6}};
    const call c = room_call(k.length, k.order, k.time, 343);
    const image_sources::survey s = image_sources::survey_within(r, k.order, k.time * 343);
    if (!clear(s, c, k.time * 343)) continue;
    EXPECT_EQ(s.total, k.count) << "source (1.1, 0.7, 1.3), listener (3.2, 2.9, 1.6): " << describe(c);
    if (k.order > 0) EXPECT_NE(exported(c), k.count) << describe(c);
  }
}

}  // namespace
