// Text built in one growing buffer: the console report and the music.asm text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xm2t {

class TextBuffer {
 public:
  TextBuffer& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  TextBuffer& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  // Decimal, with a minus sign for negative values.
  TextBuffer& decimal(std::int64_t value);
  TextBuffer& decimal(std::uint64_t value);
  // Lowercase hexadecimal without prefix or leading zeros: 0 is "0", 192 is "c0".
  TextBuffer& hex(std::uint32_t value);
  // Exactly two lowercase hexadecimal digits.
  TextBuffer& hex2(std::uint8_t value);

  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  void clear() { text_.clear(); }
  const std::string& str() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace xm2t
