// Memory that runs out at any allocation of a run: the run ends with the one memory line and no
// text of music.asm, or, where the failed allocation could be done without, succeeds whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "stress_modules.h"
#include "test_support.h"
#include "util/errors.h"

namespace {

// Allocations still to succeed before one fails; negative: none fails.
long allocations_before_failure = -1;

}  // namespace

// These replace the standard allocation functions, over malloc and free; GCC takes the pairing
// of free with what the standard operator new returned for a mistake.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every allocation of the test program comes here; only an armed count makes one fail.
void* operator new(std::size_t size) {
  if (allocations_before_failure == 0) {
    allocations_before_failure = -1;
    throw std::bad_alloc();
  }
  if (allocations_before_failure > 0) --allocations_before_failure;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace xm2t::testing {
namespace {

struct Armed {
  explicit Armed(long allocations) { allocations_before_failure = allocations; }
  ~Armed() { allocations_before_failure = -1; }
};

// The allocation that fails moves from the first to past the last a run makes.
TEST(AllocationFaults, EveryAllocationOfARunMayFail) {
  const xmfixture::Bytes module = xmfixture::busy_module(4, 64).build();
  const MemoryRun whole = convert(module, {"-v"});
  ASSERT_EQ(whole.exit_status, kExitSuccess);
  const std::string memory_line(errors::out_of_memory_line());
  int failed_runs = 0;
  for (long allocation = 0; allocation < 10000; ++allocation) {
    SCOPED_TRACE("allocation " + std::to_string(allocation) + " fails");
    MemoryFiles files(module);
    StringSink console_text;
    TextBuffer console(console_text);
    const std::vector<std::string_view> args = {"-v"};
    int exit_status = kExitFailure;
    bool failure_came = false;
    {
      const Armed armed(allocation);
      exit_status = run_converter(args, files, console);
      failure_came = allocations_before_failure == -1;
    }
    console.flush();
    const std::string text = files.take_output();
    if (!failure_came) {
      EXPECT_EQ(exit_status, kExitSuccess);
      break;
    }
    if (exit_status == kExitSuccess) {
      EXPECT_EQ(console_text.text(), whole.console);
      EXPECT_EQ(text, whole.asm_text);
      continue;
    }
    ++failed_runs;
    EXPECT_EQ(exit_status, kExitFailure);
    EXPECT_TRUE(console_text.text().ends_with(memory_line)) << console_text.text();
    EXPECT_EQ(console_text.text().find("Error: "), console_text.text().size() - memory_line.size());
    EXPECT_EQ(text, "");
  }
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace xm2t::testing
