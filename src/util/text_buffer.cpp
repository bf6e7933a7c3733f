#include "util/text_buffer.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace xm2t {
namespace {

template <typename Number>
std::string_view number_text(Number value, int base, std::array<char, 24>& digits) {
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value, base).ptr;
  return std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

}  // namespace

TextBuffer& TextBuffer::operator<<(std::string_view text) {
  if (data_ == nullptr) make_room();
  if (text.size() > capacity_) {
    // Too long to gather: everything before it goes first, then the text itself.
    if (flush() && !sink_.write(text)) failed_ = true;
    return *this;
  }
  std::memcpy(open_room(text.size()), text.data(), text.size());
  size_ += text.size();
  return *this;
}

TextBuffer& TextBuffer::decimal(std::int64_t value) {
  std::array<char, 24> digits;
  return *this << number_text(value, 10, digits);
}

TextBuffer& TextBuffer::decimal(std::uint64_t value) {
  std::array<char, 24> digits;
  return *this << number_text(value, 10, digits);
}

TextBuffer& TextBuffer::hex(std::uint32_t value) {
  std::array<char, 24> digits;
  return *this << number_text(value, 16, digits);
}

bool TextBuffer::flush() {
  if (size_ > 0 && !failed_ && !sink_.write(std::string_view(data_, size_))) {
    failed_ = true;
  }
  size_ = 0;
  return !failed_;
}

void TextBuffer::make_room() {
  flush();
  if (buffer_) return;
  // Left uninitialised: every byte is written before it is handed on.
  buffer_.reset(static_cast<char*>(std::malloc(kCapacity)));
  if (buffer_) {
    data_ = buffer_.get();
    capacity_ = kCapacity;
  } else {
    // Short of memory: the text still goes out whole, a few lines at a time.
    data_ = small_;
    capacity_ = sizeof(small_);
  }
}

}  // namespace xm2t
