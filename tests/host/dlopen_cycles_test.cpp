// SPDX-License-Identifier: MIT
// A host that loads and unloads the library again and again (a plugin
// host, a scripting language that reloads its modules): 10,000 dlopen,
// call, dlclose cycles leave the process with no more mappings and no more
// resident memory than after a warm-up, and each dlclose really unmaps the
// library.  Its own program, so that nothing else holds the library loaded.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "support.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

struct footprint {
  int mappings = 0;           // lines of /proc/self/maps
  long resident_pages = 0;    // the second field of /proc/self/statm
  bool library_mapped = false;
};

footprint measure() {
  footprint f;
  std::ifstream maps("/proc/self/maps");
  const std::string path = library_path();
  const std::string name = path.substr(path.find_last_of('/') + 1);
  for (std::string line; std::getline(maps, line);) {
    ++f.mappings;
    if (line.find(name) != std::string::npos) f.library_mapped = true;
  }
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  statm >> size >> f.resident_pages;
  return f;
}

// A cheap call each cycle, and every 100th cycle a kernel call (SSE2, then
// AVX2 where the CPU has it).  Returns the number of wrong counts.
int cycles(int n, int64_t kernel_expected) {
  const call kernel_call{3000, 1, 1, 1, 3000 / 1.8, 1};
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    void* handle = dlopen(library_path(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << "cycle " << i << ": " << dlerror();
      return wrong + 1;
    }
    const auto fn = reinterpret_cast<count_fn>(dlsym(handle, "count_reflections_shoebox_test"));
    if (fn == nullptr || fn(3, 1, 1, 1, inf, 1) != 63) ++wrong;
    if (fn != nullptr && i % 100 == 0 &&
        fn(kernel_call.max_shell, kernel_call.scale_x, kernel_call.scale_y, kernel_call.scale_z,
           kernel_call.radius, kernel_call.radius_scale) != kernel_expected)
      ++wrong;
    if (dlclose(handle) != 0) {
      ADD_FAILURE() << "cycle " << i << ": " << dlerror();
      return wrong + 1;
    }
  }
  return wrong;
}

TEST(LoaderCycles, TenThousandLoadsAndUnloads) {
  ASSERT_EQ(dlopen(library_path(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD), nullptr)
      << "the library is loaded already: the cycles would not unload it";
  cr::testing_method run_loop_alone;
  run_loop_alone.choice = cr::kernel::run_loop_alone;
  const int64_t kernel_expected = cr::count_with(run_loop_alone, 3000, 1, 1, 1, 3000 / 1.8, 1);

  ASSERT_EQ(cycles(300, kernel_expected), 0);  // the warm-up: the loader's and malloc's own caches fill
  const footprint before = measure();
  EXPECT_FALSE(before.library_mapped) << "dlclose left the library mapped";
  ASSERT_EQ(cycles(10000, kernel_expected), 0);
  const footprint after = measure();
  EXPECT_FALSE(after.library_mapped) << "dlclose left the library mapped";
  std::printf("mappings %d -> %d, resident pages %ld -> %ld\n", before.mappings, after.mappings,
              before.resident_pages, after.resident_pages);
  EXPECT_LE(after.mappings, before.mappings) << "mappings grew over 10,000 cycles";
  // A few pages of slack for the test's own allocations (gtest's, the
  // stream buffers); a leak of 8 bytes a cycle exceeds it.
  EXPECT_LE(after.resident_pages, before.resident_pages + 16) << "resident memory grew over 10,000 cycles";
}

}  // namespace
