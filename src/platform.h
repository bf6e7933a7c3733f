// What each platform's own file (disk_files_posix.cpp, disk_files_windows.cpp) provides to the
// file work of disk_files.cpp, which is written once over it. Only the file work includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "disk_files.h"

namespace xm2t::platform {

// The descriptors of the standard streams.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Whether `descriptor` is open.
bool is_open(int descriptor);
// Opens the null device for reading and writing and makes it `descriptor`, which is closed.
bool hold_on_null_device(int descriptor);
// Makes a file size limit fail a write instead of ending the process, and every signal or crash
// that would end the process empty the armed output first (arm_emptying()), then end it as it
// would have.
void catch_ending_signals();

// Opens `path` for reading: its descriptor and its size. False when it cannot be opened or read at
// all; `descriptor` then holds whatever is to be closed.
bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size);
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

// Whether anything stands under the name `path`, a link to nowhere included.
bool name_taken(const char* path);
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
