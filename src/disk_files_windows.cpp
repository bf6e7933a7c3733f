// The file work on Windows: C runtime descriptors for the files, the system's own lock, file
// identity and console control handler. Console text and music.asm are text: every line end is
// written as CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <array>
#include <cstdio>

#include "disk_files.h"

namespace xm2t {
namespace {

constexpr const char* kOutputPath = "music.asm";

// Writes to music.asm and the control handler's emptying of it never overlap, so that no text
// lands in the file after it was emptied.
CRITICAL_SECTION output_guard;
// music.asm while it may hold part of a text, for the control handler to empty; -1 otherwise.
int output_to_empty_on_interrupt = -1;

BOOL WINAPI empty_output_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  EnterCriticalSection(&output_guard);
  if (output_to_empty_on_interrupt >= 0) _chsize_s(output_to_empty_on_interrupt, 0);
  // Ends as an interrupted console program does, holding the guard so that no write follows.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// Writes `text` with every "\n" as "\r\n", through a block of fixed size.
bool write_text(int descriptor, std::string_view text) {
  std::array<char, 8192> block;
  std::size_t used = 0;
  auto write_block = [&] {
    std::size_t done = 0;
    while (done < used) {
      const int written =
          _write(descriptor, block.data() + done, static_cast<unsigned>(used - done));
      if (written <= 0) return false;
      done += static_cast<std::size_t>(written);
    }
    used = 0;
    return true;
  };
  for (const char c : text) {
    if (used + 2 > block.size() && !write_block()) return false;
    if (c == '\n') block[used++] = '\r';
    block[used++] = c;
  }
  return write_block();
}

struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool regular = false;
};

bool identify(int descriptor, FileIdentity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index_high = info.nFileIndexHigh;
  identity.index_low = info.nFileIndexLow;
  identity.regular = GetFileType(handle) == FILE_TYPE_DISK;
  return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// Waits until no other process holds music.asm. A file system without locks still gets its text.
void lock_whole_file(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  OVERLAPPED from_start{};
  LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start);
}

void empty_file(int descriptor) {
  EnterCriticalSection(&output_guard);
  _chsize_s(descriptor, 0);
  LeaveCriticalSection(&output_guard);
}

}  // namespace

bool prepare_process() {
  InitializeCriticalSection(&output_guard);
  for (int standard = 0; standard <= 2; ++standard) {
    if (_get_osfhandle(standard) != -1) continue;
    const int held = _open("NUL", _O_RDWR);
    if (held < 0) return false;
    if (held != standard && (_dup2(held, standard) != 0 || _close(held) != 0)) return false;
  }
  SetConsoleCtrlHandler(empty_output_and_end, TRUE);
  return true;
}

bool ConsoleSink::write(std::string_view text) {
  // Standard output is a text stream already: the C runtime writes each "\n" as CR LF.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

bool OutputFile::write(std::string_view text) {
  EnterCriticalSection(&output_guard);
  const bool written = write_text(descriptor, text);
  LeaveCriticalSection(&output_guard);
  return written;
}

namespace platform {

bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size) {
  descriptor = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) return false;
  const __int64 end = _lseeki64(descriptor, 0, SEEK_END);
  if (end < 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::int64_t read_at(int descriptor, std::uint8_t* buffer, std::size_t bytes,
                     std::uint64_t offset) {
  if (_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _read(descriptor, buffer, static_cast<unsigned>(bytes));
}

void close_file(int descriptor) {
  _close(descriptor);
}

}  // namespace platform

Status DiskFiles::create_output() {
  // Not truncated on opening: it may be music.xm under another name, or another run's text.
  const int descriptor =
      _open(kOutputPath, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return errors::cannot_create_output();
  // A device (NUL, a console) has no identity; it is no file to compare, lock or empty.
  FileIdentity output;
  FileIdentity module;
  const bool identified = identify(descriptor, output) && identify(module_.descriptor(), module);
  if (identified && same_file(output, module)) {
    _close(descriptor);
    return errors::output_is_module();
  }
  output_is_regular_ = identified && output.regular;
  if (output_is_regular_) lock_whole_file(descriptor);
  if (output_is_regular_ && _chsize_s(descriptor, 0) != 0) {
    _close(descriptor);
    return errors::cannot_create_output();
  }
  output_.descriptor = descriptor;
  output_device_ = output.volume;
  output_inode_ = (std::uint64_t{output.index_high} << 32) | output.index_low;
  EnterCriticalSection(&output_guard);
  if (output_is_regular_) output_to_empty_on_interrupt = descriptor;
  LeaveCriticalSection(&output_guard);
  return Status();
}

bool DiskFiles::finish_output() {
  EnterCriticalSection(&output_guard);
  // The text is whole: from here an interrupt leaves it as it is.
  output_to_empty_on_interrupt = -1;
  LeaveCriticalSection(&output_guard);
  const int descriptor = output_.descriptor;
  output_.descriptor = -1;
  return _close(descriptor) == 0;
}

void DiskFiles::discard_output() {
  EnterCriticalSection(&output_guard);
  output_to_empty_on_interrupt = -1;
  LeaveCriticalSection(&output_guard);
  if (output_.descriptor >= 0) {
    if (output_is_regular_) empty_file(output_.descriptor);
    _close(output_.descriptor);
    output_.descriptor = -1;
    return;
  }
  // Closing failed: the descriptor and the lock are gone, so the file is emptied again by name,
  // if it is still the one this run wrote.
  const int descriptor = _open(kOutputPath, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) return;
  lock_whole_file(descriptor);
  FileIdentity output;
  if (output_is_regular_ && identify(descriptor, output) && output.volume == output_device_ &&
      ((std::uint64_t{output.index_high} << 32) | output.index_low) == output_inode_) {
    empty_file(descriptor);
  }
  _close(descriptor);
}

}  // namespace xm2t
