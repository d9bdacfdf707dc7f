// SPDX-License-Identifier: MIT
// Many threads calling the exported function at once, each with its own
// arguments: every result must equal the count computed alone.  Run under
// ThreadSanitizer by the sanitizer build.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace test_support;

TEST(Concurrency, ThreadsAgreeWithTheCountComputedAlone) {
  constexpr int threads = 48;
  constexpr int calls_per_thread = 40;
  std::vector<call> calls;
  for (int t = 0; t < threads; ++t) {
    const double w = 0.6 + 0.05 * t;
    calls.push_back({int32_t(20 + 7 * t), 1.0, w, 1.7 - w / 2, 9.0 + t, (t % 3 == 0) ? -1.0 : 1.25});
  }
  calls[0] = {1600000, 1, 1, 1, inf, 1};  // a long-running call among the short ones
  calls[1] = {2147483647, 1, 1.3, 0.7, 50, 1};
  calls[2] = {3000, 1, 1, 1, 3000 / 1.8, 1};  // the kernels, SSE2 then AVX2, in many threads at once
  calls[3] = {1500, 1, 0.999, 0.996, 870, 1};

  std::vector<int64_t> alone;
  for (const call& c : calls) alone.push_back(exported(c));

  std::atomic<bool> go{false};
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int k = 0; k < calls_per_thread; ++k) {
        // Each thread also borrows its neighbour's arguments now and then.
        const int which = (k % 4 == 3) ? (t + 1) % threads : t;
        if (exported(calls[which]) != alone[which]) ++mismatches[t];
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << ": " << describe(calls[t]);
}

}  // namespace
