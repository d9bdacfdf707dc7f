// SPDX-License-Identifier: MIT
// Hosts that make life hard for a library: a thread with the smallest stack
// the system allows, and a signal handler that calls the library while it
// interrupts a call already running on the same thread.  The counts are
// those of the run loop alone (itself checked against the references
// elsewhere) or of the literal enumeration, computed on the main thread in
// the default environment.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_shapes.h"
#include "literal_count.h"
#include "support.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

int64_t run_loop_alone(const call& c) {
  cr::testing_method m;
  m.choice = cr::kernel::run_loop_alone;
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

// ---------------------------------------------------------------------------
// The largest kernel-sized calls of the suite, and calls that saturate at
// once, on a PTHREAD_STACK_MIN stack (4 times that under a sanitizer).
// A library that keeps large arrays on the stack, or recurses, overruns the
// guard page and the program dies.

struct small_stack_job {
  const std::vector<call>* calls;
  std::vector<int64_t> counts;
};

void* run_calls(void* arg) {
  auto* job = static_cast<small_stack_job*>(arg);
  const count_fn fn = exported_count();  // resolved on the main thread first
  for (size_t i = 0; i < job->calls->size(); ++i) {
    const call& c = (*job->calls)[i];
    job->counts[i] = fn(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  }
  return nullptr;
}

TEST(HostileHost, LargestKernelCallsOnTheSmallestStack) {
  std::vector<call> calls;
  std::vector<int64_t> expected;
  for (const call& c : larger_shapes(0x1a26e)) {
    if (c.max_shell < 400) continue;  // the largest: 400 and 1,500
    calls.push_back(c);
    expected.push_back(run_loop_alone(c));
  }
  // The environment tests' largest, long enough to switch to AVX2, and the
  // concurrency test's bounded call at INT32_MAX.
  for (const call& c : {call{3000, 1, 1, 1, 3000 / 1.8, 1}, call{3000, 1, 0.999, 0.996, 0.58 * 3000, 1},
                        call{3000, 1, 1.3, 0.7, 0.6 * 3000, 1}, call{2147483647, 1, 1.3, 0.7, 50, 1}}) {
    calls.push_back(c);
    expected.push_back(run_loop_alone(c));
  }
  for (const call& c : bounded_at_the_largest_shell()) {
    calls.push_back(c);
    expected.push_back(
        literal::count(bounded_reference_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale));
  }
  // Saturation at once, by the bounds: a sphere 2% past INT64_MAX and one
  // far past it.
  for (const call& c : {call{2147483647, 1, 1, 1, 1.3098e6, 1}, call{2147483647, 1, 1.3, 0.7, 1e8, 1}}) {
    calls.push_back(c);
    expected.push_back(INT64_MAX);
  }
  ASSERT_NE(exported_count(), nullptr);

  small_stack_job job{&calls, std::vector<int64_t>(calls.size(), -1)};
  // Under AddressSanitizer every frame carries its redzones (and the
  // library's own frames with them): 4 times the stack there.
#ifdef COUNT_REFLECTIONS_TESTS_SANITIZED
  const size_t stack = 4 * size_t(PTHREAD_STACK_MIN);
#else
  const size_t stack = size_t(PTHREAD_STACK_MIN);
#endif
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  size_t size = 0;
  ASSERT_EQ(pthread_attr_getstacksize(&attr, &size), 0);
  ASSERT_EQ(size, stack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, run_calls, &job);
  ASSERT_EQ(created, 0) << std::strerror(created);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(job.counts[i], expected[i]) << describe(calls[i]);
}

// ---------------------------------------------------------------------------
// A call from a signal handler that interrupted another call on the same
// thread, inside the library's code.  Each call sets its own MXCSR first,
// neither the default: the library must give each caller its own word back,
// which a library that kept the caller's word anywhere but on its own stack
// (or any other state between calls) would not.

constexpr uint32_t caller_word = 0x1F80 | 0x6000 | 0x8040 | 0x0010;  // toward zero, FTZ, DAZ, underflow flag
constexpr uint32_t handler_word = (0x1F80 & ~0x0080u) | 0x2000 | 0x0001;  // invalid unmasked, down, invalid flag

// A call under `word`: MXCSR is read back right after the call returns,
// before anything else can change it, then the default is restored.
__attribute__((noinline)) int64_t call_under(count_fn fn, const call& c, uint32_t word, uint32_t* after) {
  _mm_setcsr(word);
  const int64_t count = fn(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  *after = _mm_getcsr();
  _mm_setcsr(0x1F80);
  return count;
}

// The library's executable segment.
struct text_range {
  uintptr_t lo = 0, hi = 0;
};

text_range library_text(count_fn fn) {
  text_range found;
  struct search {
    uintptr_t address;
    text_range* out;
  } s{reinterpret_cast<uintptr_t>(fn), &found};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<search*>(data);
        for (int p = 0; p < info->dlpi_phnum; ++p) {
          const ElfW(Phdr)& h = info->dlpi_phdr[p];
          if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
          const uintptr_t lo = info->dlpi_addr + h.p_vaddr, hi = lo + h.p_memsz;
          if (s->address >= lo && s->address < hi) {
            *s->out = {lo, hi};
            return 1;
          }
        }
        return 0;
      },
      &s);
  return found;
}

struct interruption {
  count_fn fn;
  text_range text;
  call inner;
  std::atomic<int> signals{0};          // delivered
  std::atomic<int> inside_library{0};   // delivered with the program counter in the library
  std::atomic<bool> inner_done{false};
  int64_t inner_count = -1;
  uint32_t inner_after = 0;
};
interruption* current = nullptr;

void on_timer(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  interruption& s = *current;
  s.signals.fetch_add(1, std::memory_order_relaxed);
  const auto pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  if (pc >= s.text.lo && pc < s.text.hi) {
    s.inside_library.fetch_add(1, std::memory_order_relaxed);
    if (!s.inner_done.load(std::memory_order_relaxed)) {
      s.inner_count = call_under(s.fn, s.inner, handler_word, &s.inner_after);
      s.inner_done.store(true, std::memory_order_release);
    }
  }
  errno = saved_errno;
}

TEST(HostileHost, CallFromASignalHandlerThatInterruptedACall) {
  const call outer{20000, 1, 1, 1, 11111, 1};          // some 20 ms, SSE2 then AVX2
  const call inner{1500, 1, 0.999, 0.996, 870, 1};     // a kernel call too
  const int64_t outer_expected = run_loop_alone(outer), inner_expected = run_loop_alone(inner);

  interruption s;
  s.fn = exported_count();
  s.text = library_text(s.fn);
  ASSERT_LT(s.text.lo, s.text.hi) << "the library's code was not found";
  s.inner = inner;
  current = &s;

  struct sigaction action {};
  action.sa_sigaction = on_timer;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  // Every 100 us, to this thread only.
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = gettid();
  timer_t timer;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0) << std::strerror(errno);
  const itimerspec every{{0, 100000}, {0, 100000}};
  ASSERT_EQ(timer_settime(timer, 0, &every, nullptr), 0);

  // Until one signal has landed inside the library (the first try, as a
  // rule); each outer call is checked.
  for (int attempt = 0; attempt < 50 && !s.inner_done.load(std::memory_order_acquire); ++attempt) {
    uint32_t outer_after = 0;
    const int64_t count = call_under(s.fn, outer, caller_word, &outer_after);
    EXPECT_EQ(count, outer_expected) << describe(outer) << " interrupted";
    EXPECT_EQ(outer_after, caller_word) << "the outer caller's MXCSR after both calls: " << std::hex << outer_after
                                        << " for " << caller_word;
  }
  const itimerspec stop{};
  timer_settime(timer, 0, &stop, nullptr);
  timer_delete(timer);
  sigaction(SIGALRM, &previous, nullptr);
  current = nullptr;

  ASSERT_TRUE(s.inner_done.load()) << s.signals.load() << " signals, none inside the library";
  EXPECT_EQ(s.inner_count, inner_expected) << describe(inner) << " from the signal handler";
  EXPECT_EQ(s.inner_after, handler_word) << "the handler's MXCSR after its call: " << std::hex << s.inner_after
                                         << " for " << handler_word;
  std::printf("%d signals, %d inside the library\n", s.signals.load(), s.inside_library.load());
}

}  // namespace
