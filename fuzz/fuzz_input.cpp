/*
 * Turns one flat run of bytes into arguments and a module and back, accepting input of any length.
 * The module is a view into the caller's bytes, which must outlive it.
 */
#include "fuzz_input.h"

namespace xm2t::fuzz {

FuzzInput split_input(std::span<const std::uint8_t> data) {
  FuzzInput input;
  if (data.empty()) return input;
  const unsigned count = data[0] % 4;
  data = data.subspan(1);
  for (unsigned i = 0; i < count && !data.empty(); ++i) {
    // Cut to what follows the length byte: a length of 9 with 2 bytes left takes 2.
    const std::size_t length = std::min<std::size_t>(data[0], data.size() - 1);
    input.args.emplace_back(reinterpret_cast<const char*>(data.data() + 1), length);
    data = data.subspan(1 + length);
  }
  input.module = data;
  return input;
}

// Splitting restores the input only for at most 3 arguments of up to 255 bytes each.
std::vector<std::uint8_t> join_input(const std::vector<std::string>& args,
                                     std::span<const std::uint8_t> module) {
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(args.size())};
  for (const std::string& arg : args) {
    data.push_back(static_cast<std::uint8_t>(arg.size()));
    data.insert(data.end(), arg.begin(), arg.end());
  }
  data.insert(data.end(), module.begin(), module.end());
  return data;
}

}  // namespace xm2t::fuzz
