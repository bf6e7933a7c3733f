// The file work on POSIX systems: descriptors, positioned reads, file identity, a write lock,
// truncation, and the signal handler that empties music.asm.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The handler's own stack, so that a stack overflow is caught too. Taken when the process is
// readied rather than held in the program's image: a program too large to start under an address
// space limit dies before main() can say so.
constexpr std::size_t kSignalStackBytes = 64 * 1024;
// Held for the process's life; kept here, where a leak checker sees it still in use.
void* signal_stack = nullptr;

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
  // Without memory for it, a stack overflow goes uncaught; everything else is caught still.
  // malloc, not new: a new that fails throws, which a process out of memory may not manage.
  if (signal_stack == nullptr) signal_stack = std::malloc(kSignalStackBytes);
  if (signal_stack != nullptr) {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = kSignalStackBytes;
    ::sigaltstack(&stack, nullptr);
  }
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

namespace {

// Set where a call failed for a reason of the program's own, which errno cannot tell.
const char* own_error = nullptr;

}  // namespace

bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size) {
  own_error = nullptr;
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for good.
  descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    own_error = S_ISDIR(status.st_mode) ? "it is a directory" : "it is no regular file";
    return false;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

std::string last_error() {
  return own_error != nullptr ? own_error : std::strerror(errno);
}

bool last_error_is_name_taken() {
  return own_error == nullptr && errno == EEXIST;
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
  identity.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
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

NameEntry look_at_name(const char* path) {
  NameEntry entry;
  struct stat status {};
  if (::lstat(path, &status) != 0) {
    if (errno != ENOENT) {
      entry.kind = NameEntry::Kind::kUnknown;
      entry.reason = std::strerror(errno);
    }
    return entry;
  }
  if (S_ISREG(status.st_mode)) {
    entry.kind = NameEntry::Kind::kRegularFile;
    take_identity(status, entry.identity);
  } else if (S_ISDIR(status.st_mode)) {
    entry.kind = NameEntry::Kind::kDirectory;
  } else if (S_ISLNK(status.st_mode)) {
    entry.kind = NameEntry::Kind::kLink;
  } else {
    entry.kind = NameEntry::Kind::kOther;
  }
  return entry;
}

int open_to_inspect(const char* path, std::uint64_t& size) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return descriptor;
}

bool try_lock_whole_file(int descriptor) {
  struct flock whole {};
  // A read lock, which a descriptor open for reading can take, meets any write lock.
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(descriptor, F_SETLK, &whole) == 0;
}

int create_new_file(const char* path) {
  own_error = nullptr;
  return ::open(path, O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
}

int create_unnamed_file(const char* directory) {
  own_error = nullptr;
#ifdef O_TMPFILE
  return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  static_cast<void>(directory);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool name_unnamed_file(int descriptor, const char* path) {
  own_error = nullptr;
  // The descriptor's own entry in /proc links to the file whether or not the process may give it
  // a name by descriptor (AT_EMPTY_PATH wants a privilege).
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
  // No /proc: by the descriptor itself, where the process may.
  return errno == ENOENT && ::linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
}

bool place_new_file(const char* from, const char* to) {
  own_error = nullptr;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A second name, which fails where the name is taken, then the first one gone.
  if (::link(from, to) != 0) return false;
  ::unlink(from);
  return true;
}

bool exchange_files(const char* a, const char* b, bool& supported) {
  own_error = nullptr;
  supported = true;
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return true;
  supported = errno != EINVAL && errno != ENOSYS;
  return false;
#else
  static_cast<void>(a);
  static_cast<void>(b);
  supported = false;
  errno = ENOSYS;
  return false;
#endif
}

bool set_permissions(int descriptor, std::uint32_t permissions) {
  return ::fchmod(descriptor, static_cast<mode_t>(permissions)) == 0;
}

bool write_bytes(int descriptor, std::span<const std::uint8_t> bytes) {
  return write_all(descriptor,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool sync_file(int descriptor) {
  return ::fsync(descriptor) == 0;
}

bool replace_file(const char* from, const char* to) {
  own_error = nullptr;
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
