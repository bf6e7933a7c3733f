// The head of music.asm: the song's patterns in playing order under the label `loop`.
#pragma once

#include <cstdint>

#include "module/pattern_directory.h"
#include "util/text_buffer.h"

namespace xm2t {

// Appends the sequence block: one "dw ptn<n>" line per order entry, then the ending zero word.
void write_sequence_block(const OrderList& orders, TextBuffer& out);

// The bytes the sequence block takes once assembled: a word per order entry and the zero word.
constexpr std::uint64_t sequence_bytes(std::uint64_t order_entries) {
  return 2 * (order_entries + 1);
}

}  // namespace xm2t
