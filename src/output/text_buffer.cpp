/*
 * Formats numbers in small blocks on the stack and appends them, and moves the text to a larger
 * block when room runs out.
 */
#include "output/text_buffer.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace xm2t {
namespace {

template <typename Number>
std::string_view decimal_text(Number value, std::array<char, 24>& digits) {
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

}  // namespace

TextBuffer& TextBuffer::decimal(std::int64_t value) {
  // The longest 64-bit values take 20 characters, the minus sign included, so 24 always suffice.
  std::array<char, 24> digits;
  return *this << decimal_text(value, digits);
}

TextBuffer& TextBuffer::decimal(std::uint64_t value) {
  std::array<char, 24> digits;
  return *this << decimal_text(value, digits);
}

TextBuffer& TextBuffer::hex(std::uint32_t value) {
  const ShortText text = hex_text("", value);
  return *this << std::string_view(text.bytes.data(), text.length);
}

void TextBuffer::grow(std::size_t bytes) {
  // Doubling keeps the copies few as the text grows; the first term covers one append that
  // doubling would not.
  reallocate(std::max({size_ + bytes, 2 * capacity_, std::size_t{256}}));
}

void TextBuffer::reallocate(std::size_t capacity) {
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), buffer_.get(), size_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
}

}  // namespace xm2t
