// The program's file work: music.xm read through a window, music.asm written as its text comes
// and left empty or whole, console text sent to standard output. The interface is the same on
// every platform; the platform's own means live in one implementation file behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "module/byte_source.h"
#include "run.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

// Readies the process before any file is opened: standard input, output and error are held (on
// the null device where they were closed), so that music.xm or music.asm never takes their place
// and console text never lands in a file; a file size limit makes a write fail instead of ending
// the process; every signal or crash that would end the process empties music.asm first, then
// ends it as it would have. False when the standard streams cannot be held.
bool prepare_process();

// Standard output, written as the text comes.
class ConsoleSink final : public TextSink {
 public:
  bool write(std::string_view text) override;
};

// Serves a file through a window of consecutive bytes that is read again only when an offset
// falls outside it, so the module is never held whole and never read byte by byte.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Opens `path`; false when it cannot be opened or read at all (a directory opens, but reads
  // nothing).
  bool open(const char* path);
  int descriptor() const { return descriptor_; }

  std::uint64_t size() const override { return size_; }
  bool load(std::uint64_t offset, ByteWindow& window) override;

 private:
  static constexpr std::size_t kWindowBytes = kMinWindowBytes;

  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// An open file that takes text as it comes.
class OutputFile final : public TextSink {
 public:
  bool write(std::string_view text) override;

  int descriptor = -1;
};

// music.xm and music.asm in the current directory, the same steps in the same order on every
// platform. music.asm is locked from its creation to the end of the run, so that a second run on
// the same file waits and the file always holds one run's text; it is never music.xm, standard
// output or standard error under another name; only a regular file is locked and emptied (a
// device or a pipe has nothing to keep).
class DiskFiles final : public RunFiles {
 public:
  DiskFiles() = default;
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;
  ~DiskFiles() override;

  ByteSource* open_module() override;
  Status create_output() override;
  TextSink& output() override { return output_; }
  bool finish_output() override;
  void discard_output() override;

 private:
  FileSource module_;
  OutputFile output_;
  bool output_is_regular_ = false;
  std::uint64_t output_volume_ = 0;
  std::uint64_t output_index_ = 0;
};

// What each platform's own file provides to the parts above, which are written once.
namespace platform {

// The descriptors of standard output and standard error.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Opens `path` for reading: its descriptor and its size. False when it cannot be opened or read at
// all; `descriptor` then holds whatever is to be closed.
bool open_for_reading(const char* path, int& descriptor, std::uint64_t& size);
// Reads up to `bytes` from `offset`: how many it read, 0 at the end, -1 on an error.
std::int64_t read_at(int descriptor, std::uint8_t* buffer, std::size_t bytes, std::uint64_t offset);
// Opens `path` for writing without emptying it, creating it when `create` is set; -1 on failure.
int open_for_writing(const char* path, bool create);
// False when the file behind `descriptor` cannot be told; true with `regular` false for a device
// or a pipe, whose identity means nothing.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool regular = false;
};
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

}  // namespace platform

}  // namespace xm2t
