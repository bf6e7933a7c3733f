// The file work on Windows: C runtime descriptors for the files, the system's own lock, file
// identity, the console control handler and the crash filter that empty music.asm. Console text and
// music.asm are text: every line end is written as CR LF.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "disk_files.h"
#include "platform.h"

namespace xm2t {
namespace {

// Writes to music.asm and the emptying of it by the control handler or the crash filter never
// overlap, so that no text lands in the file after it was emptied.
CRITICAL_SECTION output_guard;
// music.asm while it may hold part of a text, to be emptied on an interrupt or a crash; -1
// otherwise.
int output_to_empty = -1;
// A file being written whole, to be closed and removed on an interrupt or a crash.
int file_to_remove = -1;
const char* file_to_remove_path = nullptr;
// Whether the last failure was a name that was taken.
bool name_was_taken = false;

// Empties music.asm and removes a file being written whole, whichever is armed.
void clean_up_armed_files() {
  EnterCriticalSection(&output_guard);
  if (output_to_empty >= 0) _chsize_s(output_to_empty, 0);
  // An open file cannot be removed.
  if (file_to_remove_path != nullptr) {
    if (file_to_remove >= 0) _close(file_to_remove);
    DeleteFileA(file_to_remove_path);
  }
}

BOOL WINAPI empty_output_and_end(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  clean_up_armed_files();
  // Ends as an interrupted console program does, holding the guard so that no write follows.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// A crash (an access violation, a stack overflow): music.asm is emptied, then the crash takes its
// course. The guard is taken and kept; the thread that crashed may hold it already, which a
// critical section allows.
LONG WINAPI empty_output_on_crash(EXCEPTION_POINTERS*) {
  clean_up_armed_files();
  return EXCEPTION_CONTINUE_SEARCH;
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

}  // namespace

bool ConsoleSink::write(std::string_view text) {
  // The standard streams are text streams already: the C runtime writes each "\n" as CR LF.
  std::FILE* stream = stream_ == Stream::kError ? stderr : stdout;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

bool OutputFile::write(std::string_view text) {
  EnterCriticalSection(&output_guard);
  const bool written = write_text(descriptor, text);
  LeaveCriticalSection(&output_guard);
  return written;
}

namespace platform {

bool is_open(int descriptor) {
  return _get_osfhandle(descriptor) != -1;
}

bool hold_on_null_device(int descriptor) {
  const int held = _open("NUL", _O_RDWR);
  if (held < 0) return false;
  return held == descriptor || (_dup2(held, descriptor) == 0 && _close(held) == 0);
}

void catch_ending_signals() {
  InitializeCriticalSection(&output_guard);
  SetConsoleCtrlHandler(empty_output_and_end, TRUE);
  // Stack kept back for the crash filter when the stack overflows.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(empty_output_on_crash);
}

namespace {

// The last failure in the system's words: the C runtime's (errno) or the system's own
// (GetLastError), whichever failed last; or the program's own reason.
std::string failure;

bool fail_by_runtime() {
  failure = std::strerror(errno);
  return false;
}

bool fail_by_system() {
  const DWORD error = GetLastError();
  name_was_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof(text), nullptr);
  failure.assign(text, length);
  // The system's message ends with a full stop and a line end.
  while (!failure.empty() &&
         (failure.back() == '\n' || failure.back() == '\r' || failure.back() == '.')) {
    failure.pop_back();
  }
  if (failure.empty()) failure = "system error " + std::to_string(error);
  return false;
}

// Whether the file behind `descriptor` is a file on a disk, not a device or a pipe.
bool on_disk(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size) {
  name_was_taken = false;
  descriptor = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) return fail_by_runtime();
  if (!on_disk(descriptor)) {
    failure = "it is no regular file";
    return false;
  }
  const __int64 end = _lseeki64(descriptor, 0, SEEK_END);
  if (end < 0) return fail_by_runtime();
  size = static_cast<std::uint64_t>(end);
  return true;
}

std::string last_error() {
  return failure;
}

bool last_error_is_name_taken() {
  return name_was_taken;
}

std::int64_t read_at(int descriptor, std::uint8_t* buffer, std::size_t bytes,
                     std::uint64_t offset) {
  if (_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _read(descriptor, buffer, static_cast<unsigned>(bytes));
}

int open_for_writing(const char* path, bool create) {
  return _open(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT | (create ? _O_CREAT : 0),
               _S_IREAD | _S_IWRITE);
}

namespace {

bool identify_handle(HANDLE handle, FileIdentity& identity) {
  identity = FileIdentity{};
  // A device (NUL, a console) or a pipe has no file index.
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.regular = true;
  return true;
}

}  // namespace

bool identify_path(const char* path, FileIdentity& identity) {
  // Opened for its attributes only, sharing everything: a file another program holds is still
  // told, and nothing waits.
  const HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool told = identify_handle(handle, identity);
  CloseHandle(handle);
  return told;
}

bool identify(int descriptor, FileIdentity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return false;
  return identify_handle(handle, identity);
}

void lock_whole_file(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  OVERLAPPED from_start{};
  LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start);
}

bool empty_file(int descriptor) {
  EnterCriticalSection(&output_guard);
  const bool emptied = _chsize_s(descriptor, 0) == 0;
  LeaveCriticalSection(&output_guard);
  return emptied;
}

bool close_file(int descriptor) {
  return _close(descriptor) == 0;
}

void arm_emptying(int descriptor) {
  EnterCriticalSection(&output_guard);
  output_to_empty = descriptor;
  LeaveCriticalSection(&output_guard);
}

void disarm_emptying() {
  EnterCriticalSection(&output_guard);
  output_to_empty = -1;
  LeaveCriticalSection(&output_guard);
}

NameEntry look_at_name(const char* path) {
  NameEntry entry;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      entry.kind = NameEntry::Kind::kUnknown;
      fail_by_system();
      entry.reason = failure;
    }
    return entry;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = NameEntry::Kind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = NameEntry::Kind::kDirectory;
  } else if (!identify_path(path, entry.identity) || !entry.identity.regular) {
    entry.kind = NameEntry::Kind::kOther;
  } else {
    entry.kind = NameEntry::Kind::kRegularFile;
  }
  return entry;
}

int open_to_inspect(const char* path, std::uint64_t& size) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return -1;
  }
  int descriptor = -1;
  _sopen_s(&descriptor, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
  if (descriptor < 0) return -1;
  const __int64 end = _lseeki64(descriptor, 0, SEEK_END);
  if (!on_disk(descriptor) || end < 0) {
    _close(descriptor);
    return -1;
  }
  size = static_cast<std::uint64_t>(end);
  return descriptor;
}

bool try_lock_whole_file(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  OVERLAPPED from_start{};
  // Shared, which meets the exclusive lock of a run that writes the file.
  return LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
}

int create_new_file(const char* path) {
  name_was_taken = false;
  int descriptor = -1;
  _sopen_s(&descriptor, path, _O_WRONLY | _O_BINARY | _O_NOINHERIT | _O_CREAT | _O_EXCL, _SH_DENYNO,
           _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    name_was_taken = errno == EEXIST;
    fail_by_runtime();
  }
  return descriptor;
}

// Windows gives no file a name after it was made: every new file has one of its own from the
// start, which the next run clears should this one be killed.
int create_unnamed_file(const char*) {
  failure = "no unnamed files";
  return -1;
}

bool name_unnamed_file(int, const char*) {
  failure = "no unnamed files";
  return false;
}

bool place_new_file(const char* from, const char* to) {
  name_was_taken = false;
  // Without MOVEFILE_REPLACE_EXISTING, the move fails where the name is taken.
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0 || fail_by_system();
}

// Windows has no exchange of two names in one step. Replacing the checked file is then checked
// once more just before MoveFileEx: a file that takes the name between the two is replaced.
bool exchange_files(const char*, const char*, bool& supported) {
  supported = false;
  failure = "no exchange of names";
  return false;
}

// Windows files have no permission bits: a read-only file cannot be replaced at all.
bool set_permissions(int, std::uint32_t) {
  return true;
}

bool write_bytes(int descriptor, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 20);
    const int written = _write(descriptor, bytes.data(), static_cast<unsigned>(chunk));
    if (written <= 0) return fail_by_runtime();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool sync_file(int descriptor) {
  return _commit(descriptor) == 0 || fail_by_runtime();
}

bool replace_file(const char* from, const char* to) {
  name_was_taken = false;
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         fail_by_system();
}

bool remove_file(const char* path) {
  return DeleteFileA(path) != 0;
}

void arm_removal(int descriptor, const char* path) {
  EnterCriticalSection(&output_guard);
  file_to_remove = descriptor;
  file_to_remove_path = path;
  LeaveCriticalSection(&output_guard);
}

void disarm_removal() {
  EnterCriticalSection(&output_guard);
  file_to_remove = -1;
  file_to_remove_path = nullptr;
  LeaveCriticalSection(&output_guard);
}

}  // namespace platform

}  // namespace xm2t
