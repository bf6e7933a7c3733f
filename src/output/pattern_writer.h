// The pattern blocks of music.asm: per used pattern a label, a duty byte and one row word per row,
// each followed by the frequency values of the channels that changed.
#pragma once

#include <cstdint>

#include "util/errors.h"
#include "module/header.h"
#include "module/module_reader.h"
#include "module/pattern_directory.h"
#include "util/text_buffer.h"

namespace xm2t {

// Appends a block for every pattern number the order list uses, in increasing number. A number
// the module does not store is written as a stored empty pattern of 64 rows would be. Stops at the
// first fault in a pattern's data, or once `out` can no longer hand its text on.
Status write_pattern_blocks(ModuleReader& reader, const ModuleHeader& header,
                            const PatternDirectory& directory, const OrderList& orders,
                            std::uint8_t global_duty, TextBuffer& out);

}  // namespace xm2t
