// JSON written as it goes, into a text buffer: values, objects and arrays in order, with the commas
// between them, and strings escaped. Nothing is held but whether a comma is due.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text_buffer.h"

namespace xm2t {

class JsonWriter {
 public:
  explicit JsonWriter(TextBuffer& out) : out_(out) {}

  // An object ('{') or an array ('['), and its end ('}' or ']').
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  // An object's key; its value follows.
  JsonWriter& key(std::string_view name);
  JsonWriter& number(std::uint64_t value);
  // Three decimals.
  JsonWriter& real(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& string(std::string_view text);
  template <typename Numbers>
  JsonWriter& numbers(const Numbers& values) {
    open('[');
    for (const auto value : values) number(value);
    return close(']');
  }
  JsonWriter& strings(const std::vector<std::string>& texts);

 private:
  JsonWriter& raw(std::string_view text);
  void separate();

  TextBuffer& out_;
  bool first_ = true;
};

}  // namespace xm2t
