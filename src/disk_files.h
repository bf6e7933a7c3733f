// The program's file work: music.xm read through a window, music.asm written in one piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "module/byte_source.h"
#include "run.h"

namespace xm2t {

// Serves a file through a window of consecutive bytes that is read again only when an offset
// falls outside it, so the module is never held whole and never read byte by byte.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Opens `path` and reads its first bytes; false when it cannot be opened or read at all (a
  // directory opens, but reads nothing).
  bool open(const char* path);

  std::uint64_t size() const override { return size_; }
  bool load(std::uint64_t offset, ByteWindow& window) override;

 private:
  static constexpr std::size_t kWindowBytes = kMinWindowBytes;

  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// music.xm and music.asm in the current directory.
class DiskFiles final : public RunFiles {
 public:
  DiskFiles() = default;
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;
  ~DiskFiles() override;

  ByteSource* open_module() override;
  bool create_output() override;
  bool write_output(std::string_view text) override;

 private:
  FileSource module_;
  std::FILE* output_ = nullptr;
};

}  // namespace xm2t
