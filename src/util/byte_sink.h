// Where the bytes of a binary file go as they come: a file, or memory.
#pragma once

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

}  // namespace xm2t
