// The one bounds-checked reader through which every module byte is taken.
#pragma once

#include <cstdint>
#include <span>

#include "module/byte_source.h"
#include "util/errors.h"

namespace xm2t {

// Serves single bytes at absolute offsets from a window of the source, refilling the window only
// when an offset falls outside it. A byte at or past the end of the module is never invented: the
// read fails and fault() tells why. Offsets are 64-bit, so no declared size can wrap them.
class ModuleReader {
 public:
  explicit ModuleReader(ByteSource& source) : source_(source) {}
  ModuleReader(const ModuleReader&) = delete;
  ModuleReader& operator=(const ModuleReader&) = delete;

  std::uint64_t size() const { return source_.size(); }

  // Stores the byte at `offset` in `destination`; on failure leaves it as it was and returns false.
  bool read_byte_at(std::uint64_t offset, std::uint8_t& destination) {
    if (window_.holds(offset)) {
      destination = window_.bytes[static_cast<std::size_t>(offset - window_.start)];
      return true;
    }
    return refill_and_read(offset, destination);
  }
  // Little-endian words, taken byte by byte from the lowest offset up.
  bool read_u16_at(std::uint64_t offset, std::uint16_t& destination);
  bool read_u32_at(std::uint64_t offset, std::uint32_t& destination);

  // Points `view` at the bytes from `offset` on: `length` of them (at most
  // ByteSource::kMinWindowBytes), or fewer where the module ends first, none past its end. The
  // view stays valid until the next read through this reader.
  bool view_at(std::uint64_t offset, std::size_t length, std::span<const std::uint8_t>& view);

  // Why the last failed read failed.
  const Status& fault() const { return fault_; }

 private:
  bool refill_and_read(std::uint64_t offset, std::uint8_t& destination);
  // Makes the window hold the bytes `first` to `last` (both below size()), loading it if needed.
  bool cover(std::uint64_t first, std::uint64_t last);

  ByteSource& source_;
  ByteWindow window_;
  Status fault_;
};

}  // namespace xm2t
