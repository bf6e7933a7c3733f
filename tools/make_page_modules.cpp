// Writes the modules the browser page is tried on, each as DIR/NAME.xm: make_page_modules DIR.
//   example        the example tune
//   typical        20 busy patterns of 64 rows, the size of a real song
//   largest        256 busy patterns of 256 rows
//   tallest        256 empty patterns of 65535 rows: 151 MB of text
//   truncated      the example cut in the middle of its patterns
//   unstored       an order list naming patterns the module does not store
//   invalid-note   a note above the last one in the last pattern's last row
//   not-xm         a ProTracker module's header: no XM module at all
//   eight-channels a module of eight channels, which the player does not have
//   stops-at-once  a speed 0 on the first row: FastTracker 2 plays nothing, the converter converts
//   empty          a file of no bytes
//   cut-header     the example cut at 50 bytes, before its version
//   no-rows        a pattern stored without rows between two of four: the tracker plays 64 rows
//   held-notes     notes held into the next pattern, a speed carried, a volume of 0
//   same           two patterns that the player plays exactly as the tracker does
//   too-long       nested pattern loops whose pass is longer than the walk follows
#include <cstdio>
#include <string>

#include "example_module.h"
#include "stress_modules.h"
#include "xm_builder.h"

namespace {

xmfixture::Bytes truncated_example() {
  xmfixture::Bytes bytes = xmfixture::example_module().build();
  bytes.resize(xmfixture::pattern_header_offset(xmfixture::example_module(), 1) + 20);
  return bytes;
}

xmfixture::Bytes eight_channels() {
  xmfixture::Module module;
  module.channels = 8;
  module.orders = {0};
  module.patterns = {xmfixture::Pattern{.rows = 1}.row({})};
  return module.build();
}

xmfixture::Bytes stops_at_once() {
  xmfixture::Module module;
  module.orders = {0};
  module.patterns = {xmfixture::Pattern{.rows = 2}
                         .row({xmfixture::packed({.note = 49, .effect = 0x0F, .param = 0})})
                         .row({xmfixture::packed({.note = 50})})};
  return module.build();
}

xmfixture::Bytes cut_header() {
  xmfixture::Bytes bytes = xmfixture::example_module().build();
  bytes.resize(50);
  return bytes;
}

xmfixture::Bytes no_rows() {
  xmfixture::Module module;
  module.orders = {0, 1, 0};
  module.patterns = {xmfixture::Pattern{.rows = 4}.row({xmfixture::packed({.note = 49})}),
                     xmfixture::Pattern{.rows = 0}};
  return module.build();
}

xmfixture::Bytes held_notes() {
  using xmfixture::packed;
  xmfixture::Module module;
  module.orders = {0, 1};
  module.patterns = {
      xmfixture::Pattern{.rows = 4}
          .row({packed({.note = 49, .effect = 0x0F, .param = 3}), packed({.note = 30})})
          .row({xmfixture::empty_entry(), packed({.effect = 0x0C, .param = 0})}),
      xmfixture::Pattern{.rows = 4}.row({})};
  return module.build();
}

// Each pattern starts every channel's note on its first row, at the speed the tracker has there.
xmfixture::Bytes same() {
  using xmfixture::packed;
  xmfixture::Module module;
  module.orders = {0, 1, 0};
  const auto first_row = [](std::uint8_t note) {
    return xmfixture::Pattern{.rows = 4}.row(
        {packed({.note = note}), packed({.note = static_cast<std::uint8_t>(note + 4)}),
         packed({.note = static_cast<std::uint8_t>(note + 7)}), packed({.note = 97})});
  };
  module.patterns = {first_row(49), first_row(44)};
  return module.build();
}

// Four loops inside each other, each going back 15 times: some 80,000 rows a visit, and the
// visits of 16 order entries go past the rows the walk follows.
xmfixture::Bytes too_long() {
  using xmfixture::packed;
  const auto loop = [](std::uint8_t param) { return packed({.effect = 0x0E, .param = param}); };
  const xmfixture::Bytes none = xmfixture::empty_entry();
  xmfixture::Module module;
  module.orders.assign(16, 0);
  module.patterns = {xmfixture::Pattern{.rows = 8}
                         .row({loop(0x60), loop(0x60), loop(0x60), loop(0x60)})
                         .row({packed({.note = 49})})
                         .row({none, none, none, loop(0x6F)})
                         .row({none, none, loop(0x6F)})
                         .row({none, loop(0x6F)})
                         .row({loop(0x6F)})};
  return module.build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_page_modules <folder to write the modules in>\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    xmfixture::Bytes bytes;
  } modules[] = {
      {"example", xmfixture::example_module().build()},
      {"typical", xmfixture::busy_module(20, 64).build()},
      {"largest", xmfixture::busy_module(256, 256).build()},
      {"tallest", xmfixture::tallest_module(256).build()},
      {"truncated", truncated_example()},
      {"unstored", xmfixture::unstored_patterns_module().build()},
      {"invalid-note", xmfixture::late_fault_module(4, 64).build()},
      {"not-xm", xmfixture::protracker_header()},
      {"eight-channels", eight_channels()},
      {"stops-at-once", stops_at_once()},
      {"empty", {}},
      {"cut-header", cut_header()},
      {"no-rows", no_rows()},
      {"held-notes", held_notes()},
      {"same", same()},
      {"too-long", too_long()},
  };
  for (const auto& module : modules) {
    const std::string path = dir + "/" + module.name + ".xm";
    if (!xmfixture::write_file(path, module.bytes)) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
