// The program's file work: music.xm read through a window, music.asm written as its text comes
// and left empty or whole, console text sent to standard output. The interface is the same on
// every platform; the platform's own means live in one implementation file behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/byte_source.h"
#include "run.h"
#include "util/byte_sink.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

// Readies the process before any file is opened: standard input, output and error are held (on
// the null device where they were closed), so that music.xm or music.asm never takes their place
// and console text never lands in a file; a file size limit makes a write fail instead of ending
// the process; every signal or crash that would end the process empties music.asm first, then
// ends it as it would have. False when the standard streams cannot be held.
bool prepare_process();

// Stops a run whose standard output or error is music.xm itself (`xm2tarvelin >> music.xm`)
// before it writes anything, so that no console line lands in the module: true when it did, after
// its error line went to the other stream (nowhere when both are the module).
bool stop_if_console_is_module();

// A file written whole or not at all: its bytes go into a new file beside it, which takes its
// place at commit(), once all of them are on the disk. Until then a full disk, a size limit, a
// signal or a crash leave the file as it was, and the new one is removed.
class WholeFile final : public ByteSink {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  // Removes the new file unless it was committed.
  ~WholeFile() override;

  // Creates the new file; false when none can be made beside the path.
  bool open();
  bool write(std::span<const std::uint8_t> bytes) override;
  // Puts the new file in the place of the old; false when it cannot, which leaves the old.
  bool commit();

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool flush();
  void abandon();

  std::string path_;
  std::string part_;
  int descriptor_ = -1;
  // Small writes gather here, so that a module goes to the disk in a few large ones.
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

// Whether anything stands under the name `path`: a file, a directory, a link to nowhere, or
// something that cannot be looked at.
bool name_taken(const char* path);

// Whether `a` and `b` name one regular file, through a link or under two names.
bool same_file(const char* a, const char* b);

// Standard output (or error), written as the text comes.
class ConsoleSink final : public TextSink {
 public:
  enum class Stream { kOutput, kError };
  explicit ConsoleSink(Stream stream = Stream::kOutput) : stream_(stream) {}
  bool write(std::string_view text) override;

 private:
  Stream stream_;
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

// Which file a descriptor is open on. A device or a pipe is no regular file, and its identity
// means nothing.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool regular = false;

  // Both the same regular file.
  bool same_file(const FileIdentity& other) const {
    return regular && other.regular && volume == other.volume && index == other.index;
  }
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
  FileIdentity output_identity_;
};

}  // namespace xm2t
