// Helpers shared by the test files: running the converter on built modules and the fixed texts
// around what a test checks.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"
#include "xm_builder.h"

namespace xm2t::testing {

inline constexpr std::string_view kBanner = "XM 2 TARVELIN CONVERTER\n";

// Runs the converter in memory on `module` with the command-line arguments `args`.
MemoryRun convert(const xmfixture::Bytes& module, const std::vector<std::string>& args = {});
MemoryRun convert(const xmfixture::Module& module, const std::vector<std::string>& args = {});

// A module whose order list plays pattern 0 once, and pattern 0 is `pattern`.
xmfixture::Module single_pattern_module(xmfixture::Pattern pattern);

// The sequence block for an order list written as label numbers in hexadecimal ("0", "85").
std::string sequence_block(std::initializer_list<std::string_view> patterns);

// Console text of a successful run: banner, `report`, "Success!".
std::string success_console(std::string_view report = "");
// Console text of a failed run: banner, `report`, then `error` as its own line.
std::string failure_console(std::string_view error, std::string_view report = "");

// A block of a pattern with `rows` empty rows at speed `speed` and duty `duty`.
std::string empty_block(std::string_view label, unsigned rows, unsigned speed, unsigned duty);

// Names a parameterised case after its `name` field.
template <typename Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Reads a whole file; empty when it is missing.
std::string read_file(const std::string& path);

}  // namespace xm2t::testing
