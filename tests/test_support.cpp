#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace xm2t::testing {

MemoryRun convert(const xmfixture::Bytes& module, const std::vector<std::string>& args) {
  return run_in_memory(args, module);
}

MemoryRun convert(const xmfixture::Module& module, const std::vector<std::string>& args) {
  return convert(module.build(), args);
}

xmfixture::Module single_pattern_module(xmfixture::Pattern pattern) {
  xmfixture::Module module;
  module.orders = {0};
  module.patterns.push_back(std::move(pattern));
  return module;
}

std::string sequence_block(std::initializer_list<std::string_view> patterns) {
  std::string text = "\n;sequence\nloop\n";
  for (std::string_view pattern : patterns) {
    text += "\tdw ptn";
    text += pattern;
    text += '\n';
  }
  return text + "\tdw 0\n\n;pattern data\n";
}

std::string success_console(std::string_view report) {
  return std::string(kBanner) + std::string(report) + "Success!\n";
}

std::string failure_console(std::string_view error, std::string_view report) {
  return std::string(kBanner) + std::string(report) + "Error: " + std::string(error) + "\n";
}

std::string empty_block(std::string_view label, unsigned rows, unsigned speed, unsigned duty) {
  char number[16];
  std::string text = "ptn" + std::string(label) + "\n";
  if (rows > 0) {
    std::snprintf(number, sizeof number, "%x", duty);
    text += "\tdb #" + std::string(number) + "\n";
    std::snprintf(number, sizeof number, "%x", speed);
    text += "\tdw #" + std::string(number) + "40,#0,#0,#0,#0\n";
    for (unsigned row = 1; row < rows; ++row) text += "\tdw #" + std::string(number) + "00\n";
  }
  return text + "\tdw #0000\n\n";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xm2t::testing
