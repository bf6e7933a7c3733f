/*
 * Writes JSON straight into the text buffer, with first_ as its only state of its own. Each key or
 * value goes through separate(), which puts a comma unless first_ is set, then clears it. Callers
 * must match brackets and keys themselves, since nothing checks the nesting.
 */
#include "util/json_writer.h"

#include <string_view>

#include "util/decimal_text.h"

namespace xm2t {

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  out_ << bracket;
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_ << bracket;
  // The closed object or array counts as an item, even when empty, so its next sibling gets a
  // comma.
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  out_ << '"' << name << "\":";
  // Keeps a comma from landing between the colon and the value.
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) {
  return raw(std::to_string(value));
}

JsonWriter& JsonWriter::real(double value) {
  return raw(fixed_text(value, 3));
}

JsonWriter& JsonWriter::boolean(bool value) {
  return raw(value ? "true" : "false");
}

JsonWriter& JsonWriter::null() {
  return raw("null");
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  out_ << '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out_ << '\\' << c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      const auto code = static_cast<unsigned char>(c);
      out_ << "\\u00" << kHex[code >> 4] << kHex[code & 0x0Fu];
    } else {
      // Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
      out_ << c;
    }
  }
  out_ << '"';
  return *this;
}

JsonWriter& JsonWriter::strings(const std::vector<std::string>& texts) {
  open('[');
  for (const std::string& text : texts) string(text);
  return close(']');
}

JsonWriter& JsonWriter::raw(std::string_view text) {
  separate();
  out_ << text;
  return *this;
}

void JsonWriter::separate() {
  if (!first_) out_ << ',';
  first_ = false;
}

}  // namespace xm2t
