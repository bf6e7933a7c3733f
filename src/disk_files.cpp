// The parts of the file work that every platform shares; the system calls behind them are in the
// platform's own file.
#include "disk_files.h"

#include <algorithm>

#include "platform.h"

namespace xm2t {

FileScratch::FileScratch() : file_(std::tmpfile()) {
  // The library's own buffer is a page: the patterns of a large module would cost the system a
  // call for each few kilobytes, both ways.
  if (file_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

FileScratch::~FileScratch() {
  if (file_) std::fclose(file_);
}

bool FileScratch::write(std::span<const std::uint8_t> bytes) {
  return file_ && !settled_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool FileScratch::settle() {
  if (!file_ || settled_) return false;
  settled_ = true;
  // A write the library held back may fail only now.
  return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
}

bool FileScratch::read_next(std::span<std::uint8_t> bytes) {
  return file_ && settled_ && std::fread(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool ready_process() {
  // The lowest free descriptor is taken by the next file opened: a closed standard stream is held
  // on the null device, so that music.xm or music.asm never takes its place.
  for (const int standard :
       {platform::kStandardInput, platform::kStandardOutput, platform::kStandardError}) {
    if (!platform::is_open(standard) && !platform::hold_on_null_device(standard)) return false;
  }
  platform::catch_ending_signals();
  return true;
}

namespace {

// Whether the file behind `descriptor` is `file`, a regular file.
bool descriptor_is(int descriptor, const FileIdentity& file) {
  FileIdentity other;
  return platform::identify(descriptor, other) && file.same_file(other);
}

}  // namespace

ConsoleOnFile console_on_file(const char* path) {
  FileIdentity file;
  if (!platform::identify_path(path, file) || !file.regular) return {};
  return {descriptor_is(platform::kStandardOutput, file),
          descriptor_is(platform::kStandardError, file)};
}

bool stop_if_console_is_input(const char* path, std::string_view program, std::string_view role) {
  const ConsoleOnFile console = console_on_file(path);
  if (!console.output && !console.error) return false;
  const std::string told = std::string(program) + ": standard " +
                           (console.output ? "output" : "error") + " is " + path + ", " +
                           std::string(role) + ": send it elsewhere; nothing was written\n";
  if (!console.error) ConsoleSink(ConsoleSink::Stream::kError).write(told);
  if (!console.output) ConsoleSink().write(told);
  return true;
}

bool stop_if_console_is_module() {
  const ConsoleOnFile console = console_on_file("music.xm");
  if (console.output && !console.error) {
    ConsoleSink(ConsoleSink::Stream::kError).write(errors::module_is_standard_output().line());
  } else if (console.error && !console.output) {
    ConsoleSink().write(errors::module_is_standard_error().line());
  }
  return console.output || console.error;
}

NameEntry look_at_name(const char* path) {
  return platform::look_at_name(path);
}

bool same_file(const char* a, const char* b) {
  FileIdentity first;
  FileIdentity second;
  return platform::identify_path(a, first) && platform::identify_path(b, second) &&
         first.same_file(second);
}

namespace {

// The folder a path names a file in, as a path: "." for a bare name.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::kDirectorySeparators);
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

// A new file's name of its own beside `path`: short, whatever the length of the name it is for,
// and marked as this program's, so that one that a killed run left behind can be told.
std::string part_name(const std::string& path, unsigned number) {
  const std::string directory = directory_of(path);
  return (directory == "." ? std::string() : directory) + ".xm2tarvelin-" + std::to_string(number) +
         ".part";
}

// Removes the part file `name` when no run holds it any more: a run killed before it could.
void clear_if_left_behind(const std::string& name) {
  std::uint64_t size = 0;
  const int descriptor = platform::open_to_inspect(name.c_str(), size);
  if (descriptor < 0) return;
  const bool left_behind = platform::try_lock_whole_file(descriptor);
  platform::close_file(descriptor);
  if (left_behind) platform::remove_file(name.c_str());
}

}  // namespace

WholeFile::~WholeFile() {
  abandon();
}

bool WholeFile::open() {
  if (!named_only_) {
    descriptor_ = platform::create_unnamed_file(directory_of(path_).c_str());
    if (descriptor_ >= 0) {
      unnamed_ = true;
      return true;
    }
  }
  return open_named();
}

bool WholeFile::open_named() {
  // Numbered, so that runs at once write files of their own.
  constexpr unsigned kNames = 100;
  for (unsigned number = 0; number < kNames && descriptor_ < 0; ++number) {
    const std::string name = part_name(path_, number);
    descriptor_ = platform::create_new_file(name.c_str());
    if (descriptor_ < 0 && platform::last_error_is_name_taken()) {
      clear_if_left_behind(name);
      descriptor_ = platform::create_new_file(name.c_str());
    }
    if (descriptor_ >= 0) {
      part_ = name;
    } else if (!platform::last_error_is_name_taken()) {
      break;
    }
  }
  if (descriptor_ < 0) {
    reason_ = platform::last_error();
    return false;
  }
  // Held while the run lives, which tells a file being written from one left behind.
  platform::lock_whole_file(descriptor_);
  platform::arm_removal(descriptor_, part_.c_str());
  return true;
}

bool WholeFile::write(std::span<const std::uint8_t> bytes) {
  if (failed_) return false;
  if (descriptor_ < 0 && part_.empty() && !unnamed_ && !open()) {
    failed_ = true;
    return false;
  }
  if (descriptor_ < 0) return false;
  if (buffer_.size() + bytes.size() > kBufferBytes && !flush()) return false;
  if (bytes.size() >= kBufferBytes) {
    failed_ = !platform::write_bytes(descriptor_, bytes);
    if (failed_) reason_ = platform::last_error();
    return !failed_;
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool WholeFile::flush() {
  if (!failed_ && !platform::write_bytes(descriptor_, buffer_)) {
    failed_ = true;
    reason_ = platform::last_error();
  }
  buffer_.clear();
  return !failed_;
}

// On the disk before it takes a name, so that not even a system crash leaves a file cut short
// under the name.
bool WholeFile::finish() {
  if (finished_) return true;
  if (descriptor_ < 0 || !flush()) return false;
  if (!platform::sync_file(descriptor_)) {
    failed_ = true;
    reason_ = platform::last_error();
    return false;
  }
  finished_ = true;
  return true;
}

WholeFile::Placed WholeFile::place(const Replaceable& replaceable) {
  if (!finish()) return fail(Placed::kFailed);
  // It takes the permissions of the file it replaces.
  if (replaceable.kind != Replaceable::Kind::kNothing && replaceable.checked.regular) {
    platform::set_permissions(descriptor_, replaceable.checked.permissions);
  }
  if (before_placing_) before_placing_();
  if (unnamed_ && replaceable.kind == Replaceable::Kind::kNothing) {
    if (platform::name_unnamed_file(descriptor_, path_.c_str())) {
      platform::close_file(descriptor_);
      descriptor_ = -1;
      return Placed::kDone;
    }
    if (platform::last_error_is_name_taken()) return Placed::kNotAllowed;
    return fail(Placed::kFailed);
  }
  // Replacing takes a name of its own first.
  if (unnamed_) {
    for (unsigned number = 0; part_.empty() && number < 100; ++number) {
      const std::string name = part_name(path_, number);
      if (platform::name_unnamed_file(descriptor_, name.c_str())) {
        part_ = name;
        platform::arm_removal(-1, part_.c_str());
      } else if (!platform::last_error_is_name_taken()) {
        break;
      }
    }
    if (part_.empty()) return fail(Placed::kFailed);
  }
  return place_named(replaceable);
}

// Whether the file under `name` is `checked` and still good to replace.
namespace {

bool still_replaceable(const std::string& name, const Replaceable& replaceable) {
  const NameEntry entry = platform::look_at_name(name.c_str());
  return entry.kind == NameEntry::Kind::kRegularFile &&
         entry.identity.same_file(replaceable.checked) &&
         (!replaceable.still_good || replaceable.still_good(name.c_str()));
}

}  // namespace

WholeFile::Placed WholeFile::place_named(const Replaceable& replaceable) {
  // The part file is whole: a signal from here leaves it for the next run to clear.
  if (descriptor_ >= 0) {
    const bool closed = platform::close_file(descriptor_);
    descriptor_ = -1;
    if (!closed) return fail(Placed::kFailed);
    platform::arm_removal(-1, part_.c_str());
  }
  bool placed = false;
  switch (replaceable.kind) {
    case Replaceable::Kind::kNothing:
      placed = platform::place_new_file(part_.c_str(), path_.c_str());
      if (!placed && platform::last_error_is_name_taken()) return Placed::kNotAllowed;
      break;
    case Replaceable::Kind::kAnything:
      placed = platform::replace_file(part_.c_str(), path_.c_str());
      break;
    case Replaceable::Kind::kCheckedFile: {
      bool supported = true;
      if (platform::exchange_files(part_.c_str(), path_.c_str(), supported)) {
        // The part's name now stands for what was displaced: the file checked, or it goes back.
        if (still_replaceable(part_, replaceable)) {
          platform::remove_file(part_.c_str());
          platform::disarm_removal();
          part_.clear();
          return Placed::kDone;
        }
        platform::exchange_files(part_.c_str(), path_.c_str(), supported);
        return Placed::kNotAllowed;
      }
      if (supported) return fail(Placed::kFailed);
      // Without an exchange, checked once more just before the replacing: a file that takes the
      // name between the two is replaced.
      if (!still_replaceable(path_, replaceable)) return Placed::kNotAllowed;
      placed = platform::replace_file(part_.c_str(), path_.c_str());
      break;
    }
  }
  if (!placed) return fail(Placed::kFailed);
  platform::disarm_removal();
  part_.clear();
  return Placed::kDone;
}

WholeFile::Placed WholeFile::fail(Placed placed) {
  if (reason_.empty()) reason_ = platform::last_error();
  return placed;
}

void WholeFile::abandon() {
  if (descriptor_ >= 0) platform::close_file(descriptor_);
  descriptor_ = -1;
  if (part_.empty()) return;
  platform::remove_file(part_.c_str());
  platform::disarm_removal();
  part_.clear();
}

FileSource::~FileSource() {
  if (descriptor_ >= 0) platform::close_file(descriptor_);
}

bool FileSource::open(const char* path) {
  if (platform::open_for_reading(path, descriptor_, size_)) return true;
  reason_ = platform::last_error();
  return false;
}

bool FileSource::open_itself(const char* path) {
  descriptor_ = platform::open_to_inspect(path, size_);
  return descriptor_ >= 0;
}

bool FileSource::load(std::uint64_t offset, ByteWindow& window) {
  if (offset >= size_) return false;
  // Taken at the first read, which a run's memory fault handling covers.
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_)));
  }
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_ - offset));
  std::size_t got = 0;
  while (got < wanted) {
    const std::int64_t read =
        platform::read_at(descriptor_, buffer_.get() + got, wanted - got, offset + got);
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got == 0) return false;
  window = ByteWindow{offset, std::span<const std::uint8_t>(buffer_.get(), got)};
  return true;
}

namespace {

constexpr const char* kOutputPath = "music.asm";

// The fault when music.asm is another name of a file the run must not empty: the module it
// reads, or the console it reports on. Only a regular file can be either and be emptied.
Status output_names_another_file(const FileIdentity& output, int module) {
  if (descriptor_is(module, output)) return errors::output_is_module();
  if (descriptor_is(platform::kStandardOutput, output)) return errors::output_is_standard_output();
  if (descriptor_is(platform::kStandardError, output)) return errors::output_is_standard_error();
  return Status();
}

}  // namespace

DiskFiles::~DiskFiles() {
  if (output_.descriptor >= 0) platform::close_file(output_.descriptor);
}

ByteSource* DiskFiles::open_module() {
  return module_.open("music.xm") ? &module_ : nullptr;
}

Status DiskFiles::create_output() {
  // Not emptied on opening: it may be music.xm or the console under another name, or another
  // run's text.
  const int descriptor = platform::open_for_writing(kOutputPath, true);
  if (descriptor < 0) return errors::cannot_create_output();
  FileIdentity output;
  Status status = platform::identify(descriptor, output)
                      ? output_names_another_file(output, module_.descriptor())
                      : errors::cannot_create_output();
  if (status.ok() && output.regular) {
    platform::lock_whole_file(descriptor);
    if (!platform::empty_file(descriptor)) status = errors::cannot_create_output();
  }
  if (!status.ok()) {
    platform::close_file(descriptor);
    return status;
  }
  output_.descriptor = descriptor;
  output_identity_ = output;
  if (output_identity_.regular) platform::arm_emptying(descriptor);
  return Status();
}

bool DiskFiles::finish_output() {
  // The text is whole: from here a signal leaves it as it is.
  platform::disarm_emptying();
  const int descriptor = output_.descriptor;
  output_.descriptor = -1;
  return platform::close_file(descriptor);
}

void DiskFiles::discard_output() {
  platform::disarm_emptying();
  if (output_.descriptor >= 0) {
    if (output_identity_.regular) platform::empty_file(output_.descriptor);
    platform::close_file(output_.descriptor);
    output_.descriptor = -1;
    return;
  }
  // Closing failed: the descriptor and the lock are gone, so the file is emptied again by name,
  // if it is still the one this run wrote.
  if (!output_identity_.regular) return;
  const int descriptor = platform::open_for_writing(kOutputPath, false);
  if (descriptor < 0) return;
  platform::lock_whole_file(descriptor);
  FileIdentity output;
  if (platform::identify(descriptor, output) && output.same_file(output_identity_)) {
    platform::empty_file(descriptor);
  }
  platform::close_file(descriptor);
}

}  // namespace xm2t
