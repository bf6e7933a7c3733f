/*
 * Answers every load with the whole buffer, whatever the offset asked.
 */
#include "module/byte_source.h"

namespace xm2t {

bool MemorySource::load(std::uint64_t /*offset*/, ByteWindow& window) {
  window = ByteWindow{0, bytes_};
  return true;
}

}  // namespace xm2t
