// The head of music.asm: the song's patterns in playing order under the label `loop`.
#pragma once

#include "module/pattern_directory.h"
#include "util/text_buffer.h"

namespace xm2t {

// Appends the sequence block: one "dw ptn<n>" line per order entry, then the ending zero word.
void write_sequence_block(const OrderList& orders, TextBuffer& out);

}  // namespace xm2t
