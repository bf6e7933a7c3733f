// The program's file work: music.xm read through a window, music.asm written as its text comes
// and left empty or whole, console text sent to standard output. The interface is the same on
// every platform; the platform's own means live in one implementation file behind it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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
bool ready_process();

// Which of standard output and error is the regular file `path` names, under any name.
struct ConsoleOnFile {
  bool output = false;
  bool error = false;
};
ConsoleOnFile console_on_file(const char* path);

// Stops a program whose standard output or error is `path`, the file it reads, before it writes
// anything there: "PROGRAM: standard output is PATH, ROLE: send it elsewhere; nothing was
// written" goes to the other stream (nowhere when both are the file). True when it did.
bool stop_if_console_is_input(const char* path, std::string_view program, std::string_view role);

// Stops a run whose standard output or error is music.xm itself (`xm2tarvelin >> music.xm`)
// before it writes anything, so that no console line lands in the module: true when it did, after
// its error line went to the other stream (nowhere when both are the module).
bool stop_if_console_is_module();

// Which file a descriptor or a name stands for. A device or a pipe is no regular file, and its
// identity means nothing.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool regular = false;
  std::uint32_t permissions = 0;  // a regular file's permission bits, where the system has them

  // Both the same regular file.
  bool same_file(const FileIdentity& other) const {
    return regular && other.regular && volume == other.volume && index == other.index;
  }
};

// What stands under a name, the name itself and not what a link points to.
struct NameEntry {
  enum class Kind : std::uint8_t {
    kNothing,
    kRegularFile,
    kDirectory,
    kLink,
    kOther,    // a device, a pipe or a socket
    kUnknown,  // it cannot be looked at: `reason` tells why
  };
  Kind kind = Kind::kNothing;
  FileIdentity identity;  // kRegularFile
  std::string reason;
};
NameEntry look_at_name(const char* path);

// What a WholeFile may take the place of, as it was found before the file was written.
struct Replaceable {
  enum class Kind : std::uint8_t {
    kNothing,      // nothing stood under the name: what appears there since is left alone
    kCheckedFile,  // `checked`, which must still be there and still pass `still_good`
    kAnything,     // whatever stands there, but a directory
  };
  Kind kind = Kind::kNothing;
  FileIdentity checked;
  // Asked of the file found where `checked` stood, by a name that reaches it: whether it is still
  // the one that may be replaced.
  std::function<bool(const char* path)> still_good;
};

// A file written whole or not at all: its bytes go into a new file beside it, which takes the
// place of what stood under the name at place(), once all of them are on the disk. Until then a
// full disk, a size limit, a signal or a crash leave the name as it was, and the new file goes:
// where the system can, the new file has no name until it is whole, so that not even SIGKILL
// leaves it behind; elsewhere it has a short name of its own, and one that a run killed left
// behind is cleared by the next.
class WholeFile final : public ByteSink {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  // Removes the new file unless it was placed.
  ~WholeFile() override;

  // Creates the new file; false when none can be made beside the path (reason() tells why). The
  // first write opens it otherwise.
  bool open();
  bool write(std::span<const std::uint8_t> bytes) override;

  enum class Placed : std::uint8_t {
    kDone,
    // What stands under the name is not what `replaceable` allows: it appeared, or changed, since
    // it was looked at. Nothing was replaced; place() may be asked again.
    kNotAllowed,
    kFailed,  // reason() tells why; the name is as it was
  };
  // Puts the new file under the name, in place of what `replaceable` allows and nothing else.
  Placed place(const Replaceable& replaceable);
  // Whether a write failed: the sink's fault, not its source's.
  bool write_failed() const { return failed_; }
  // The system's words for the last failure.
  const std::string& reason() const { return reason_; }

  // Test seams: a new file with a name of its own even where the system offers an unnamed one,
  // and a call just before the new file takes the name, for a test to race it.
  void use_named_file() { named_only_ = true; }
  void before_placing(std::function<void()> call) { before_placing_ = std::move(call); }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool open_named();
  bool flush();
  bool finish();
  bool give_name(const std::string& name);
  Placed place_named(const Replaceable& replaceable);
  Placed fail(Placed placed);
  void abandon();

  std::string path_;
  std::string part_;  // the new file's name of its own, once it has one
  int descriptor_ = -1;
  bool unnamed_ = false;
  bool finished_ = false;
  // Small writes gather here, so that a module goes to the disk in a few large ones.
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
  std::string reason_;
  bool named_only_ = false;
  std::function<void()> before_placing_;
};

// Scratch room in a temporary file of the system's that has no name, gone when the program ends;
// where the system gives none, every write fails, and the caller does without.
class FileScratch final : public ScratchStore {
 public:
  FileScratch();
  FileScratch(const FileScratch&) = delete;
  FileScratch& operator=(const FileScratch&) = delete;
  ~FileScratch() override;

  bool write(std::span<const std::uint8_t> bytes) override;
  bool settle() override;
  bool read_next(std::span<std::uint8_t> bytes) override;

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferBytes);
  std::FILE* file_;
  bool settled_ = false;
};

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

  // Opens `path` without waiting for it (a FIFO with no writer); false when it cannot be opened or
  // read, or is no regular file, which a module is read from twice and by offset. reason() tells
  // why.
  bool open(const char* path);
  const std::string& reason() const { return reason_; }
  // Opens the regular file `path` itself, never what a link there points to.
  bool open_itself(const char* path);
  int descriptor() const { return descriptor_; }

  std::uint64_t size() const override { return size_; }
  bool load(std::uint64_t offset, ByteWindow& window) override;

 private:
  static constexpr std::size_t kWindowBytes = kMinWindowBytes;

  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::string reason_;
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
