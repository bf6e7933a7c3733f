#include "output/sequence_writer.h"

namespace xm2t {

void write_sequence_block(const OrderList& orders, TextBuffer& out) {
  out << "\n;sequence\nloop\n";
  for (std::uint8_t pattern : orders.entries()) (out << "\tdw ptn").hex(pattern) << '\n';
  out << "\tdw 0\n\n;pattern data\n";
}

}  // namespace xm2t
