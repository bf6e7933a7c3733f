/*
 * Lists the song's patterns as words naming the labels that PatternWriter writes, so both must
 * format the number in hexadecimal alike.
 */
#include "output/sequence_writer.h"

namespace xm2t {

namespace {

constexpr std::string_view kHead = "\n;sequence\nloop\n";
constexpr std::string_view kTail = "\tdw 0\n\n;pattern data\n";

}  // namespace

void write_sequence_block(const OrderList& orders, TextBuffer& out) {
  out << kHead;
  for (std::uint8_t pattern : orders.entries()) (out << "\tdw ptn").hex(pattern) << '\n';
  out << kTail;
}

}  // namespace xm2t
