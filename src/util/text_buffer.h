// Text gathered in a small fixed buffer and handed on to a sink whenever the buffer fills: the
// console report and the music.asm text, whatever their length, in the same few kilobytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace xm2t {

// Where text goes once it leaves a TextBuffer: a file, standard output, or a string.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Takes all of `text`; false when any of it could not be taken.
  virtual bool write(std::string_view text) = 0;
};

// Keeps everything it is given.
class StringSink final : public TextSink {
 public:
  bool write(std::string_view text) override {
    text_.append(text);
    return true;
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  // Drops the text but keeps the memory, for a sink used again.
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Appends go straight into spare room of the buffer; numbers are formatted in place, with no
// stream and no temporary string. Once a hand-over to the sink has failed, the rest of the text is
// dropped and failed() says so.
class TextBuffer {
 public:
  // Enough for any line the program writes, few enough system calls for a long text.
  static constexpr std::size_t kCapacity = 64 * 1024;
  // What open_room() may ask for at most: the room left when memory for the full buffer could not
  // be had, and the buffer falls back to a small one of its own.
  static constexpr std::size_t kMaxRoom = 256;

  // `sink` must outlive the buffer. Text still in the buffer when it is destroyed is lost: flush()
  // first.
  explicit TextBuffer(TextSink& sink) : sink_(sink) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  TextBuffer& operator<<(std::string_view text);
  TextBuffer& operator<<(char c) {
    *open_room(1) = c;
    ++size_;
    return *this;
  }
  // For writing in place: returns where at least `bytes` (at most kMaxRoom) may be written.
  // commit() then takes the end of what was written; no other append may come between.
  char* open_room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) make_room();
    return data_ + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }
  // Decimal, with a minus sign for negative values.
  TextBuffer& decimal(std::int64_t value);
  TextBuffer& decimal(std::uint64_t value);
  // Lowercase hexadecimal without prefix or leading zeros: 0 is "0", 192 is "c0".
  TextBuffer& hex(std::uint32_t value);

  // Hands everything gathered so far to the sink; false once any hand-over has failed.
  bool flush();
  bool failed() const { return failed_; }

 private:
  // Empties the buffer into the sink, allocating it on first use.
  void make_room();

  TextSink& sink_;
  // From malloc, not new: libstdc++'s nothrow new throws inside, which a process out of memory
  // may not manage, and the buffer is what says so.
  struct FreeMemory {
    void operator()(char* memory) const { std::free(memory); }
  };
  std::unique_ptr<char[], FreeMemory> buffer_;
  // Where the text gathers: the full buffer, or the small one while that cannot be had. Starts
  // with no room, so that the first append allocates.
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool failed_ = false;
  char small_[kMaxRoom];
};

}  // namespace xm2t
