// How a fuzz input is split into a command line and a module. Shared by the fuzz target, which
// also checks the run's contract on the result, and the seed maker.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xm2t::fuzz {

// Layout: one byte n (only n % 4 counts) for the number of arguments, then per argument one
// length byte and that many bytes of text; the rest is the module.
struct FuzzInput {
  std::vector<std::string> args;
  std::span<const std::uint8_t> module;
};

FuzzInput split_input(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> join_input(const std::vector<std::string>& args,
                                     std::span<const std::uint8_t> module);

}  // namespace xm2t::fuzz
