// Linked into a copy of the converter for the crash tests, around its calls of write(): a fault of
// the chosen kind strikes once a given amount of text has reached music.asm, so that a test knows
// the file held text when the process crashed, and how much (the handler empties the file, which
// hides that).
//
// XM2T_CRASH_AFTER   bytes written to a file (any descriptor past the standard streams) before
//                    the crash
// XM2T_CRASH_BY      overflow (the stack), abort, illegal (instruction), divide (by zero),
//                    breakpoint or bus (a mapped file cut short)
// XM2T_CRASH_WITNESS where the size of the file at the crash is written, in decimal
// XM2T_CRASH_SIGNAL  as the process starts, the fault's signal is left as it is ("default"),
//                    "ignored" or "blocked", as a parent could have left it
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

int fault_signal(const std::string& kind) {
  if (kind == "overflow") return SIGSEGV;
  if (kind == "abort") return SIGABRT;
  if (kind == "illegal") return SIGILL;
  if (kind == "divide") return SIGFPE;
  if (kind == "breakpoint") return SIGTRAP;
  if (kind == "bus") return SIGBUS;
  return 0;
}

// Deep enough to overflow any stack; the frame's array keeps the compiler from folding it.
int overflow_stack(int depth) {
  if (depth < 0) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overflow_stack(depth + 1) + frame[0];
}

void touch_past_the_end() {
  char path[] = "/tmp/xm2t-bus-XXXXXX";
  const int descriptor = mkstemp(path);
  unlink(path);
  if (descriptor < 0 || ftruncate(descriptor, 4096) != 0) return;
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, descriptor, 0);
  if (page == MAP_FAILED || ftruncate(descriptor, 0) != 0) return;
  const volatile char past = *static_cast<const volatile char*>(page);
  (void)past;
}

void crash(const std::string& kind) {
  if (kind == "overflow") {
    overflow_stack(0);
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "illegal") {
    __builtin_trap();
  } else if (kind == "divide") {
    // Both unknown to the compiler, which turns a division of a constant into comparisons.
    volatile int dividend = 1;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
  } else if (kind == "breakpoint") {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("int3");
#elif defined(__aarch64__)
    asm volatile("brk #0");
#endif
  } else if (kind == "bus") {
    touch_past_the_end();
  }
}

extern "C" ssize_t __real_write(int descriptor, const void* data, size_t bytes);

void leave_witness(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return;
  const std::string size = std::to_string(status.st_size);
  const int witness =
      open(setting("XM2T_CRASH_WITNESS").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (witness < 0) return;
  __real_write(witness, size.data(), size.size());
  close(witness);
}

__attribute__((constructor)) void leave_the_signal_as_a_parent_could() {
  const int signal_number = fault_signal(setting("XM2T_CRASH_BY"));
  const std::string state = setting("XM2T_CRASH_SIGNAL");
  if (signal_number == 0) return;
  if (state == "ignored") std::signal(signal_number, SIG_IGN);
  if (state == "blocked") {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
  }
}

std::uint64_t written_to_files = 0;

}  // namespace

// What the program's own calls of write() reach (the linker's --wrap=write).
extern "C" ssize_t __wrap_write(int descriptor, const void* data, size_t bytes) {
  const ssize_t written = __real_write(descriptor, data, bytes);
  if (descriptor <= STDERR_FILENO || written <= 0) return written;
  written_to_files += static_cast<std::uint64_t>(written);
  if (written_to_files >= std::strtoull(setting("XM2T_CRASH_AFTER").c_str(), nullptr, 10)) {
    leave_witness(descriptor);
    crash(setting("XM2T_CRASH_BY"));
  }
  return written;
}
