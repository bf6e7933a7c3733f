// Text built in one growing buffer: the console report and the music.asm text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace xm2t {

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
