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

// Order entry 3 names no stored pattern, since only 0 and 1 exist, and pattern 1 declares 64 rows
// without giving any. Pattern 0 mixes packed and unpacked cells and gives three of its four rows.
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

// An ordinary busy module except for the header size it declares, set after building so that
// nothing else changes.
Module openmpt_style() {
  Module module = xmfixture::busy_module(2, 16);
  module.header_size = 22;
  return module;
}

// 300 entries go past the 256 of XM's usual order table. Entry 299, the last, names pattern 200,
// though only 0 to 2 exist.
Module long_order_list() {
  Module module = xmfixture::busy_module(3, 8);
  module.orders.assign(300, 1);
  module.orders[7] = 2;
  module.orders[299] = 200;
  return module;
}

// Every way a volume silences a note: instruments of a silent sample, of none and with an
// envelope, key offs by note and by effect, cuts and volumes of 0 and above.
Module volumes() {
  using xmfixture::packed;
  Module module;
  module.orders = {0, 1};
  // The first row starts instruments 1 to 4 on channels 0 to 3, so the later rows act on notes
  // already sounding: effect 0x0C with 0 sets volume 0, and 0x0E with 0xC2 cuts at tick 2.
  Pattern first{.rows = 4};
  first
      .row({packed({.note = 49, .instrument = 1}), packed({.note = 30, .instrument = 2}),
            packed({.note = 20, .instrument = 3}), packed({.note = 40, .instrument = 4})})
      .row({packed({.effect = 0x0C, .param = 0}), packed({.instrument = 1}),
            packed({.effect = 0x0E, .param = 0xC2}), packed({.effect = 0x14, .param = 3})})
      .row({packed({.note = 50, .volume = 0x10}), packed({.note = 97}),
            packed({.note = 21, .effect = 0x0E, .param = 0xD2}), packed({.instrument = 4})})
      .row({packed({.volume = 0x40}), packed({.effect = 0x0C, .param = 0x30})});
  // Its note has no instrument number, so it depends on what the first pattern left on the
  // channel.
  Pattern second{.rows = 2};
  second.row({packed({.note = 51}), packed({.note = 97, .instrument = 1})});
  module.patterns = {first, second};
  module.instrument_count = 4;
  // Cells number instruments from 1 in this order: 2 is the silent one, 3 the empty one. The count
  // set above must match this list, as the instruments are appended as raw bytes.
  for (const xmfixture::Bytes& instrument :
       {xmfixture::square_wave_instrument("plain"), xmfixture::square_wave_instrument("silent", 0),
        xmfixture::empty_instrument("empty"),
        xmfixture::square_wave_instrument("fades", 48, true)}) {
    module.instruments.insert(module.instruments.end(), instrument.begin(), instrument.end());
  }
  return module;
}

// The song's flow: nested pattern loops with a break on a later channel of the outer loop's row,
// a break on an earlier channel than a loop, a pattern delay, and a jump.
Module song_flow() {
  using xmfixture::packed;
  const xmfixture::Bytes none = xmfixture::empty_entry();
  Module module;
  module.orders = {0, 1, 2};
  Pattern nested{.rows = 4};
  nested.row({packed({.note = 49, .effect = 0x0E, .param = 0x60})})
      .row({none, packed({.note = 50, .effect = 0x0E, .param = 0x60})})
      .row({none, packed({.effect = 0x0E, .param = 0x61})})
      .row({packed({.effect = 0x0E, .param = 0x61}), packed({.note = 97}),
            packed({.effect = 0x0D, .param = 0})});
  Pattern broken{.rows = 4};
  broken.row({packed({.note = 30})})
      .row({none, packed({.effect = 0x0E, .param = 0x60})})
      .row({packed({.effect = 0x0E, .param = 0xE2})})
      .row({packed({.effect = 0x0D, .param = 0}), packed({.effect = 0x0E, .param = 0x62})});
  Pattern jump{.rows = 2};
  jump.row({packed({.note = 60})}).row({packed({.effect = 0x0B, .param = 1})});
  module.patterns = {nested, broken, jump};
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
      {"volumes", {}, volumes()},
      {"song-flow", {}, song_flow()},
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
