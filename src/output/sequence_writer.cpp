#include "output/sequence_writer.h"

namespace xm2t {

namespace {

constexpr std::string_view kHead = "\n;sequence\nloop\n";
constexpr std::string_view kTail = "\tdw 0\n\n;pattern data\n";
constexpr std::size_t kLongestEntryLine = sizeof("\tdw ptnff\n") - 1;

}  // namespace

void write_sequence_block(const OrderList& orders, TextBuffer& out) {
  out << kHead;
  for (std::uint8_t pattern : orders.entries()) (out << "\tdw ptn").hex(pattern) << '\n';
  out << kTail;
}

std::size_t sequence_block_size_bound(const OrderList& orders) {
  return kHead.size() + orders.entries().size() * kLongestEntryLine + kTail.size();
}

}  // namespace xm2t
