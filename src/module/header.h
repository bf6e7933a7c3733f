// The module header: the two checks that decide whether a module is accepted, and the fields the
// conversion uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "module/module_reader.h"
#include "util/status.h"

namespace xm2t {

struct ModuleHeader {
  std::uint16_t song_length = 0;  // order entries in use
  std::uint32_t header_size = 0;  // counted from offset 60; the first pattern header follows it
  std::uint16_t pattern_count = 0;
  std::uint8_t tempo = 0;  // starting speed of every pattern
  // How many of the song length, the pattern count and the tempo, in that order, were read before
  // the checks ended: what a verbose report shows even when a later field is missing.
  unsigned fields_read = 0;

  std::uint64_t first_pattern_offset() const;
};

// Checks the version (1.04) and the channel count (4), then reads the song length, header size,
// pattern count and tempo, in that order.
Status check_header(ModuleReader& reader, ModuleHeader& header);

// Header fields the conversion never reads, for a program that tells more of the song. Each is
// read only where the module holds it, so that asking cannot change what the conversion says of
// a module cut short.
struct LaterHeaderFields {
  std::optional<std::uint16_t> bpm;  // none where the module ends before it
  std::uint16_t restart = 0;         // the order entry the tracker loops back to
  std::uint16_t instruments = 0;
  // The tempo field whole, of which the conversion reads the low byte; none where the module ends
  // before its second byte.
  std::optional<std::uint16_t> tempo;
};
LaterHeaderFields read_later_fields(ModuleReader& reader);

// Whether the module starts as every XM module does, with xm::kSignature. The conversion itself
// never looks.
bool has_xm_signature(ModuleReader& reader);

// The converter's `fault` on a module that a program reads under the name `name`: told of that
// name, and said plainly where the file is no XM module at all, or ends before the version that
// the converter then reads as 0 (an obsolete version).
Status fault_of_named_module(ModuleReader& reader, const Status& fault, std::string_view name);

}  // namespace xm2t
