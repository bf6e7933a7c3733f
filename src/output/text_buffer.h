// Text built in one growing buffer: the console report and the music.asm text.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace xm2t {

// A text of at most eight characters in a fixed block, so that it is copied as one move.
struct ShortText {
  std::array<char, 8> bytes{};
  std::size_t length = 0;
};

// `prefix` followed by `value` in lowercase hexadecimal without leading zeros: 0 is "0", 192 is
// "c0". The whole must fit in eight characters.
constexpr ShortText hex_text(std::string_view prefix, std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  ShortText text;
  for (char c : prefix) text.bytes[text.length++] = c;
  std::size_t digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (std::size_t i = digits; i-- > 0;) {
    text.bytes[text.length++] = kDigits[(value >> (4 * i)) & 0xF];
  }
  return text;
}

// Copies all of `text`'s block to `out`, which must have room for it, and returns the end of the
// text itself.
inline char* put_short(char* out, const ShortText& text) {
  std::memcpy(out, text.bytes.data(), text.bytes.size());
  return out + text.length;
}

// Appends go straight into spare room at the end of the buffer; numbers are formatted in place,
// with no stream and no temporary string. The room is left uninitialised until written.
class TextBuffer {
 public:
  TextBuffer& operator<<(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    return *this;
  }
  TextBuffer& operator<<(char c) {
    *room(1) = c;
    return *this;
  }
  // For writing in place: returns where at least `bytes` may be written. commit() then takes the
  // end of what was written; no other append may come between.
  char* open_room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    return buffer_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - buffer_.get()); }
  // Decimal, with a minus sign for negative values.
  TextBuffer& decimal(std::int64_t value);
  TextBuffer& decimal(std::uint64_t value);
  // Lowercase hexadecimal without prefix or leading zeros: 0 is "0", 192 is "c0".
  TextBuffer& hex(std::uint32_t value);
  // Makes room for at least `bytes` in all without a further allocation.
  void reserve(std::size_t bytes) {
    if (bytes > capacity_) reallocate(bytes);
  }
  std::string_view str() const { return std::string_view(buffer_.get(), size_); }

 private:
  // Returns where the next `bytes` go, after counting them as written.
  char* room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    char* at = buffer_.get() + size_;
    size_ += bytes;
    return at;
  }
  void grow(std::size_t bytes);
  void reallocate(std::size_t capacity);

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace xm2t
