// The parts of the file work that every platform shares; the system calls behind them are in the
// platform's own file.
#include "disk_files.h"

#include <algorithm>

#include "platform.h"

namespace xm2t {

bool prepare_process() {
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

bool stop_if_console_is_module() {
  FileIdentity module;
  if (!platform::identify_path("music.xm", module) || !module.regular) return false;
  const bool output_is_module = descriptor_is(platform::kStandardOutput, module);
  const bool error_is_module = descriptor_is(platform::kStandardError, module);
  if (output_is_module && !error_is_module) {
    ConsoleSink(ConsoleSink::Stream::kError).write(errors::module_is_standard_output().line());
  } else if (error_is_module && !output_is_module) {
    ConsoleSink().write(errors::module_is_standard_error().line());
  }
  return output_is_module || error_is_module;
}

bool name_taken(const char* path) {
  return platform::name_taken(path);
}

bool same_file(const char* a, const char* b) {
  FileIdentity first;
  FileIdentity second;
  return platform::identify_path(a, first) && platform::identify_path(b, second) &&
         first.same_file(second);
}

WholeFile::~WholeFile() {
  abandon();
}

bool WholeFile::open() {
  // Numbered, so that two runs at once write two new files.
  constexpr unsigned kTries = 100;
  for (unsigned attempt = 0; attempt < kTries && descriptor_ < 0; ++attempt) {
    part_ = path_ + ".part" + std::to_string(attempt);
    descriptor_ = platform::create_new_file(part_.c_str());
  }
  if (descriptor_ < 0) {
    part_.clear();  // a name that another run may hold
    return false;
  }
  platform::arm_removal(descriptor_, part_.c_str());
  return true;
}

bool WholeFile::write(std::span<const std::uint8_t> bytes) {
  if (descriptor_ < 0 || failed_) return false;
  if (buffer_.size() + bytes.size() > kBufferBytes && !flush()) return false;
  if (bytes.size() >= kBufferBytes) {
    failed_ = !platform::write_bytes(descriptor_, bytes);
    return !failed_;
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool WholeFile::flush() {
  failed_ = failed_ || !platform::write_bytes(descriptor_, buffer_);
  buffer_.clear();
  return !failed_;
}

bool WholeFile::commit() {
  if (descriptor_ < 0) return false;
  if (!flush()) {
    abandon();
    return false;
  }
  // On the disk before it takes the old file's place, so that not even a system crash leaves a
  // file cut short under the name.
  const bool synced = platform::sync_file(descriptor_);
  const bool closed = platform::close_file(descriptor_);
  descriptor_ = -1;
  platform::arm_removal(-1, part_.c_str());
  if (!synced || !closed || !platform::replace_file(part_.c_str(), path_.c_str())) {
    abandon();
    return false;
  }
  platform::disarm_removal();
  part_.clear();
  return true;
}

void WholeFile::abandon() {
  if (part_.empty()) return;
  if (descriptor_ >= 0) platform::close_file(descriptor_);
  descriptor_ = -1;
  platform::remove_file(part_.c_str());
  platform::disarm_removal();
  part_.clear();
}

FileSource::~FileSource() {
  if (descriptor_ >= 0) platform::close_file(descriptor_);
}

bool FileSource::open(const char* path) {
  return platform::open_for_reading(path, descriptor_, size_);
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
