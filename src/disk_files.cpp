// The parts of the file work that every platform shares; the system calls behind them are in the
// platform's own file.
#include "disk_files.h"

#include <algorithm>

namespace xm2t {

FileSource::~FileSource() {
  if (descriptor_ >= 0) platform::close_file(descriptor_);
}

bool FileSource::open(const char* path) {
  if (!platform::open_for_reading(path, descriptor_, size_)) return false;
  buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(
      static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_)));
  return true;
}

bool FileSource::load(std::uint64_t offset, ByteWindow& window) {
  if (offset >= size_) return false;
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

DiskFiles::~DiskFiles() {
  if (output_.descriptor >= 0) platform::close_file(output_.descriptor);
}

ByteSource* DiskFiles::open_module() {
  return module_.open("music.xm") ? &module_ : nullptr;
}

}  // namespace xm2t
