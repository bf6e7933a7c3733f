#include "output/text_buffer.h"

#include <array>
#include <charconv>

namespace xm2t {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

template <typename Number>
void append_number(std::string& text, Number value, int base) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
  text.append(digits.data(), result.ptr);
}

}  // namespace

TextBuffer& TextBuffer::decimal(std::int64_t value) {
  append_number(text_, value, 10);
  return *this;
}

TextBuffer& TextBuffer::decimal(std::uint64_t value) {
  append_number(text_, value, 10);
  return *this;
}

TextBuffer& TextBuffer::hex(std::uint32_t value) {
  append_number(text_, value, 16);
  return *this;
}

TextBuffer& TextBuffer::hex2(std::uint8_t value) {
  text_.push_back(kHexDigits[value >> 4]);
  text_.push_back(kHexDigits[value & 0x0F]);
  return *this;
}

}  // namespace xm2t
