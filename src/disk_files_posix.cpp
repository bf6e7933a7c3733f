// The file work on POSIX systems: descriptors, positioned reads, file identity, a write lock,
// truncation, and the signal handler that empties music.asm.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "disk_files.h"
#include "platform.h"

namespace xm2t {
namespace {

// music.asm while it may hold part of a text, for the signal handler to empty; -1 otherwise.
volatile std::sig_atomic_t output_to_empty_on_signal = -1;
// A file being written whole, for the signal handler to remove; null otherwise.
const char* volatile file_to_remove_on_signal = nullptr;

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP, which cannot be
// caught, SIGXFSZ, which is ignored so that a file size limit fails a write instead, and the
// real-time signals, whose numbers are known only at run time.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGSEGV, SIGUSR1,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signals of a fault in the process itself. Ignoring or blocking one does not stop it: the
// kernel, or abort(), then ends the process by the default action, past any handler. So a fault
// is caught even when the parent ignored or blocked its signal.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (const int signal_number : kEndingSignals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

// The handler's own stack, so that a stack overflow is caught too.
alignas(16) char signal_stack[64 * 1024];

// Calls only async-signal-safe functions: ftruncate, unlink, sigaction and raise.
extern "C" void empty_output_and_end(int signal_number) {
  const int descriptor = output_to_empty_on_signal;
  if (descriptor >= 0) {
    [[maybe_unused]] const int ignored = ::ftruncate(descriptor, 0);
  }
  const char* const unfinished = file_to_remove_on_signal;
  if (unfinished != nullptr) ::unlink(unfinished);
  // Ends the process by the same signal, so that a shell or make sees an interrupted run. The
  // signal is blocked while its handler runs, so it comes once the handler returns; a fault comes
  // again from the same instruction anyway.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

bool write_all(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool ConsoleSink::write(std::string_view text) {
  return write_all(stream_ == Stream::kError ? STDERR_FILENO : STDOUT_FILENO, text);
}

bool OutputFile::write(std::string_view text) {
  return write_all(descriptor, text);
}

namespace platform {

bool is_open(int descriptor) {
  return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

bool hold_on_null_device(int descriptor) {
  // The lowest free descriptor is the closed one.
  return ::open("/dev/null", O_RDWR) == descriptor;
}

void catch_ending_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  stack_t stack{};
  stack.ss_sp = signal_stack;
  stack.ss_size = sizeof(signal_stack);
  ::sigaltstack(&stack, nullptr);
  sigset_t faults;
  sigemptyset(&faults);
  for (const int signal_number : kFaultSignals) sigaddset(&faults, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &faults, nullptr);
  struct sigaction action {};
  action.sa_handler = empty_output_and_end;
  action.sa_flags = SA_ONSTACK;
  // While one is handled, the others wait: the file is emptied once, and the first signal ends
  // the process.
  sigemptyset(&action.sa_mask);
  for_each_ending_signal([&](int signal_number) { sigaddset(&action.sa_mask, signal_number); });
  for_each_ending_signal([&](int signal_number) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) return;
    // A signal ignored from the start (nohup, a background job) stays ignored; a fault cannot be.
    if (current.sa_handler == SIG_IGN && !sigismember(&faults, signal_number)) return;
    ::sigaction(signal_number, &action, nullptr);
  });
}

bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size) {
  descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::uint8_t first = 0;
  // A first read tells a readable file from one that merely opens (a directory).
  if (::pread(descriptor, &first, 1, 0) < 0) return false;
  const off_t end = ::lseek(descriptor, 0, SEEK_END);
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::int64_t read_at(int descriptor, std::uint8_t* buffer, std::size_t bytes,
                     std::uint64_t offset) {
  ssize_t read = 0;
  do {
    read = ::pread(descriptor, buffer, bytes, static_cast<off_t>(offset));
  } while (read < 0 && errno == EINTR);
  return read;
}

int open_for_writing(const char* path, bool create) {
  return ::open(path, O_WRONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
}

namespace {

void take_identity(const struct stat& status, FileIdentity& identity) {
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.regular = S_ISREG(status.st_mode);
}

}  // namespace

bool identify_path(const char* path, FileIdentity& identity) {
  struct stat status {};
  if (::stat(path, &status) != 0) return false;
  take_identity(status, identity);
  return true;
}

bool identify(int descriptor, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  take_identity(status, identity);
  return true;
}

void lock_whole_file(int descriptor) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(descriptor, F_SETLKW, &whole) != 0 && errno == EINTR) {
  }
}

bool empty_file(int descriptor) {
  return ::ftruncate(descriptor, 0) == 0;
}

bool close_file(int descriptor) {
  return ::close(descriptor) == 0;
}

void arm_emptying(int descriptor) {
  output_to_empty_on_signal = descriptor;
}

void disarm_emptying() {
  output_to_empty_on_signal = -1;
}

bool name_taken(const char* path) {
  struct stat status {};
  return ::lstat(path, &status) == 0 || errno != ENOENT;
}

int create_new_file(const char* path) {
  return ::open(path, O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
}

bool write_bytes(int descriptor, std::span<const std::uint8_t> bytes) {
  return write_all(descriptor,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool sync_file(int descriptor) {
  return ::fsync(descriptor) == 0;
}

bool replace_file(const char* from, const char* to) {
  return ::rename(from, to) == 0;
}

bool remove_file(const char* path) {
  return ::unlink(path) == 0;
}

// The descriptor needs no closing: a removed file goes once the process ends.
void arm_removal(int, const char* path) {
  file_to_remove_on_signal = path;
}

void disarm_removal() {
  file_to_remove_on_signal = nullptr;
}

}  // namespace platform

}  // namespace xm2t
