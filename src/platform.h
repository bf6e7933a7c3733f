// What each platform's own file (disk_files_posix.cpp, disk_files_windows.cpp) provides to the
// file work of disk_files.cpp, which is written once over it. Only the file work includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "disk_files.h"

namespace xm2t::platform {

// The descriptors of the standard streams.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The characters that end a folder's name in a path.
#ifdef _WIN32
inline constexpr const char* kDirectorySeparators = "\\/:";
#else
inline constexpr const char* kDirectorySeparators = "/";
#endif

// Whether `descriptor` is open.
bool is_open(int descriptor);
// Opens the null device for reading and writing and makes it `descriptor`, which is closed.
bool hold_on_null_device(int descriptor);
// Makes a file size limit fail a write instead of ending the process, and every signal or crash
// that would end the process empty the armed output first (arm_emptying()), then end it as it
// would have.
void catch_ending_signals();

// Opens `path` for reading, without waiting (a FIFO with no writer): its descriptor and its size.
// False when it cannot be opened or read at all, or is no regular file; `descriptor` then holds
// whatever is to be closed, and last_error() tells why.
bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size);
// The system's words for why the last call failed ("No such file or directory").
std::string last_error();
// Whether the last call failed because the name it was to create was taken.
bool last_error_is_name_taken();
// Reads up to `bytes` from `offset`: how many it read, 0 at the end, -1 on an error.
std::int64_t read_at(int descriptor, std::uint8_t* buffer, std::size_t bytes, std::uint64_t offset);
// Opens `path` for writing without emptying it, creating it when `create` is set; -1 on failure.
int open_for_writing(const char* path, bool create);
// The same of the file `path` names, without opening it for reading: false when there is none.
bool identify_path(const char* path, FileIdentity& identity);
// False when the file behind `descriptor` cannot be told; true with `identity.regular` false for
// a device or a pipe.
bool identify(int descriptor, FileIdentity& identity);
// Waits until no other process holds the file. A file system without locks is not waited for.
void lock_whole_file(int descriptor);
// Cuts the file to nothing; safe while a signal or crash may come to do the same.
bool empty_file(int descriptor);
// False when closing reported an error, which a network file system may keep for the close.
bool close_file(int descriptor);
// From arm_emptying() to disarm_emptying(), a signal or crash that ends the process empties the
// file behind `descriptor` first.
void arm_emptying(int descriptor);
void disarm_emptying();

// What stands under the name `path` itself, a link to nowhere included.
NameEntry look_at_name(const char* path);
// Opens an existing regular file to read, neither through a link nor waiting, and tells its size;
// -1 on failure.
int open_to_inspect(const char* path, std::uint64_t& size);
// Takes the lock of the whole file without waiting: false when another process holds it.
bool try_lock_whole_file(int descriptor);
// Creates a file with no name in `directory` ("." for the current one), for writing bytes as
// they are; -1 where the system or the file system has none, or on failure.
int create_unnamed_file(const char* directory);
// Gives the unnamed file behind `descriptor` the name `path`, failing when the name is taken.
bool name_unnamed_file(int descriptor, const char* path);
// Gives the file `from` the name `to` instead, failing when `to` is taken.
bool place_new_file(const char* from, const char* to);
// Exchanges what the names `a` and `b` stand for, in one step. False with `supported` false where
// the system or the file system cannot.
bool exchange_files(const char* a, const char* b, bool& supported);
// Gives the file behind `descriptor` these permission bits; false where it cannot.
bool set_permissions(int descriptor, std::uint32_t permissions);
// Creates `path` for writing bytes as they are, failing when it exists already; -1 on failure.
int create_new_file(const char* path);
// Writes all of `bytes`; false when the file would not take them.
bool write_bytes(int descriptor, std::span<const std::uint8_t> bytes);
// Returns once what was written is on the disk.
bool sync_file(int descriptor);
// Puts `from` in the place of `to`, which it replaces in one step where `to` exists.
bool replace_file(const char* from, const char* to);
bool remove_file(const char* path);
// From arm_removal() to disarm_removal(), a signal or crash that ends the process closes
// `descriptor` (unless -1) and removes the file `path` first. `path` must outlive the disarming.
void arm_removal(int descriptor, const char* path);
void disarm_removal();

}  // namespace xm2t::platform
