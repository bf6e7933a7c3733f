// The module header: the two checks that decide whether a module is accepted, the fields the
// conversion uses, and their lines in the verbose report.
#pragma once

#include <cstdint>

#include "util/errors.h"
#include "module/module_reader.h"
#include "util/text_buffer.h"

namespace xm2t {

struct ModuleHeader {
  std::uint16_t song_length = 0;  // order entries in use
  std::uint32_t header_size = 0;  // counted from offset 60; the first pattern header follows it
  std::uint16_t pattern_count = 0;
  std::uint8_t tempo = 0;  // starting speed of every pattern

  std::uint64_t first_pattern_offset() const;
};

// Checks the version (1.04) and the channel count (4), then reads the song length, header size,
// pattern count and tempo, in that order. Writes the report lines to `report` when it is not null.
Status check_header(ModuleReader& reader, TextBuffer* report, ModuleHeader& header);

}  // namespace xm2t
