// Writes the fuzzer's seed corpus, modules of several shapes built by the fixture code, into the
// directory given as the only argument.
#include <cstdio>
#include <string>

#include "example_module.h"
#include "fuzz_input.h"
#include "stress_modules.h"

namespace {

using xmfixture::Module;
using xmfixture::Pattern;

Module unpacked_and_empty() {
  Module module;
  module.orders = {0, 1, 3, 1};
  Pattern full{.rows = 4};
  full.row({xmfixture::unpacked(49, 0x30, 0, 0x0F, 3), xmfixture::unpacked(97)})
      .row({xmfixture::packed({.note = 50, .volume = 0x22})})
      .row({xmfixture::packed({.effect = 0x0F})});
  module.patterns = {full, Pattern{.rows = 64}};
  return module;
}

Module openmpt_style() {
  Module module = xmfixture::busy_module(2, 16);
  module.header_size = 22;
  return module;
}

Module long_order_list() {
  Module module = xmfixture::busy_module(3, 8);
  module.orders.assign(300, 1);
  module.orders[7] = 2;
  module.orders[299] = 200;
  return module;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds <corpus directory>\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    std::vector<std::string> args;
    Module module;
  } seeds[] = {
      {"example", {}, xmfixture::example_module()},
      {"example-verbose-duty", {"-v", "24"}, xmfixture::example_module()},
      {"busy-256-rows", {"-v"}, xmfixture::busy_module(2, 256)},
      {"unpacked-and-empty", {"7"}, unpacked_and_empty()},
      {"openmpt-header", {"-v"}, openmpt_style()},
      {"long-order-list", {"-1", "-v"}, long_order_list()},
  };
  for (const auto& seed : seeds) {
    const std::vector<std::uint8_t> bytes = seed.module.build();
    if (!xmfixture::write_file(dir + "/" + seed.name, xm2t::fuzz::join_input(seed.args, bytes))) {
      std::perror(seed.name);
      return 1;
    }
  }
  return 0;
}
