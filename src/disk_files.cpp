#include "disk_files.h"

#include <algorithm>

namespace xm2t {

FileSource::~FileSource() {
  if (file_) std::fclose(file_);
}

bool FileSource::open(const char* path) {
  file_ = std::fopen(path, "rb");
  if (!file_) return false;
  buffer_.resize(kWindowBytes);
  // A first read tells a readable file from one that merely opens.
  std::fread(buffer_.data(), 1, 1, file_);
  if (std::ferror(file_) || std::fseek(file_, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file_);
  if (end < 0) return false;
  size_ = static_cast<std::uint64_t>(end);
  return true;
}

bool FileSource::load(std::uint64_t offset, ByteWindow& window) {
  if (offset >= size_) return false;
  const std::uint64_t wanted = std::min<std::uint64_t>(kWindowBytes, size_ - offset);
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  const std::size_t got = std::fread(buffer_.data(), 1, static_cast<std::size_t>(wanted), file_);
  if (got == 0) return false;
  window = ByteWindow{offset, std::span<const std::uint8_t>(buffer_.data(), got)};
  return true;
}

DiskFiles::~DiskFiles() {
  if (output_) std::fclose(output_);
}

ByteSource* DiskFiles::open_module() {
  return module_.open("music.xm") ? &module_ : nullptr;
}

bool DiskFiles::create_output() {
  output_ = std::fopen("music.asm", "w");
  return output_ != nullptr;
}

bool DiskFiles::write_output(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), output_) == text.size();
  // Closing flushes; a full disk often shows only there.
  const bool closed = std::fclose(output_) == 0;
  output_ = nullptr;
  return written && closed;
}

}  // namespace xm2t
