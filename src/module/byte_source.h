// Where module bytes come from: a memory buffer (tests, fuzzer, benchmark) or the file (driver).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace xm2t {

// A run of consecutive module bytes, the first of them at absolute offset `start`.
struct ByteWindow {
  std::uint64_t start = 0;
  std::span<const std::uint8_t> bytes;

  bool holds(std::uint64_t offset) const {
    return offset >= start && offset - start < bytes.size();
  }
};

class ByteSource {
 public:
  // A window holds at least this many bytes from the offset asked for, or up to the end of the
  // module: enough for the largest packed pattern.
  static constexpr std::size_t kMinWindowBytes = 64 * 1024;

  virtual ~ByteSource() = default;
  // Total length of the module in bytes.
  virtual std::uint64_t size() const = 0;
  // Fills `window` with bytes from at or before `offset` (which is below size()) to at least
  // min(kMinWindowBytes, size() - offset) bytes past it. The bytes stay valid until the next call.
  // Returns false when they cannot be read.
  virtual bool load(std::uint64_t offset, ByteWindow& window) = 0;
};

// Serves a buffer that the caller keeps alive; one window covers all of it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool load(std::uint64_t offset, ByteWindow& window) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace xm2t
