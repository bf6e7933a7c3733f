// The file work on POSIX systems: descriptors, positioned reads, a write lock and truncation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "disk_files.h"

namespace xm2t {
namespace {

constexpr const char* kOutputPath = "music.asm";

// music.asm while it may hold part of a text, for the signal handler to empty; -1 otherwise.
volatile std::sig_atomic_t output_to_empty_on_signal = -1;

// Safe in a signal handler. A file that cannot be emptied (one being removed) is left alone.
void empty_file(int descriptor) {
  [[maybe_unused]] const int ignored = ::ftruncate(descriptor, 0);
}

extern "C" void empty_output_and_end(int signal_number) {
  const int descriptor = output_to_empty_on_signal;
  if (descriptor >= 0) empty_file(descriptor);
  // Ends the process by the same signal, so that a shell or make sees an interrupted run.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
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

// Waits until no other process holds music.asm. A file system without locks still gets its
// text; only two runs at once could then mix theirs.
void lock_whole_file(int descriptor) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(descriptor, F_SETLKW, &whole) != 0 && errno == EINTR) {
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool prepare_process() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    if (::open("/dev/null", O_RDWR) != standard) return false;
  }
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
      continue;
    }
    action = {};
    action.sa_handler = empty_output_and_end;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
  return true;
}

bool ConsoleSink::write(std::string_view text) {
  return write_all(STDOUT_FILENO, text);
}

bool OutputFile::write(std::string_view text) {
  return write_all(descriptor, text);
}

namespace platform {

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

void close_file(int descriptor) {
  ::close(descriptor);
}

}  // namespace platform

Status DiskFiles::create_output() {
  // Not truncated on opening: it may be music.xm under another name, or another run's text.
  const int descriptor = ::open(kOutputPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return errors::cannot_create_output();
  struct stat output {};
  struct stat module {};
  if (::fstat(descriptor, &output) != 0 || ::fstat(module_.descriptor(), &module) != 0) {
    ::close(descriptor);
    return errors::cannot_create_output();
  }
  if (same_file(output, module)) {
    ::close(descriptor);
    return errors::output_is_module();
  }
  lock_whole_file(descriptor);
  output_is_regular_ = S_ISREG(output.st_mode);
  if (output_is_regular_ && ::ftruncate(descriptor, 0) != 0) {
    ::close(descriptor);
    return errors::cannot_create_output();
  }
  output_.descriptor = descriptor;
  output_device_ = output.st_dev;
  output_inode_ = output.st_ino;
  if (output_is_regular_) output_to_empty_on_signal = descriptor;
  return Status();
}

bool DiskFiles::finish_output() {
  // The text is whole: from here a signal leaves it as it is.
  output_to_empty_on_signal = -1;
  const int descriptor = output_.descriptor;
  output_.descriptor = -1;
  // A network file system may report a failed write only here.
  return ::close(descriptor) == 0;
}

void DiskFiles::discard_output() {
  output_to_empty_on_signal = -1;
  if (output_.descriptor >= 0) {
    if (output_is_regular_) empty_file(output_.descriptor);
    ::close(output_.descriptor);
    output_.descriptor = -1;
    return;
  }
  // Closing failed: the descriptor and the lock are gone, so the file is emptied again by name,
  // if it is still the one this run wrote.
  const int descriptor = ::open(kOutputPath, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  lock_whole_file(descriptor);
  struct stat output {};
  if (output_is_regular_ && ::fstat(descriptor, &output) == 0 && output.st_dev == output_device_ &&
      output.st_ino == output_inode_) {
    empty_file(descriptor);
  }
  ::close(descriptor);
}

}  // namespace xm2t
