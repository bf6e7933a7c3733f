// Where the bytes of a binary file go as they come: a file, or memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace xm2t {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes`; false when any of them could not be taken.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Keeps everything it is given.
class VectorSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Scratch room: bytes written once, then read back once from the first, in the order written. A
// program keeps them in a file, a test or the page in memory.
class ScratchStore : public ByteSink {
 public:
  // Ends the writing and readies the reading: false when what was written cannot all be read
  // back.
  virtual bool settle() = 0;
  // The next `bytes.size()` bytes after settle(); false when they cannot be read.
  virtual bool read_next(std::span<std::uint8_t> bytes) = 0;
};

class VectorScratch final : public ScratchStore {
 public:
  bool write(std::span<const std::uint8_t> bytes) override { return kept_.write(bytes); }
  bool settle() override { return true; }
  bool read_next(std::span<std::uint8_t> bytes) override {
    const std::vector<std::uint8_t>& kept = kept_.bytes();
    if (kept.size() - read_ < bytes.size()) return false;
    std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(read_), bytes.size(), bytes.begin());
    read_ += bytes.size();
    return true;
  }

 private:
  VectorSink kept_;
  std::size_t read_ = 0;
};

}  // namespace xm2t
