/*
 * Builds modules in memory from fixed rules, so that each call with the same arguments gives the
 * same module. busy_module fills every row of four channels from a number sequence, and
 * late_fault_module and unstored_patterns_module start from its result and change only its end or
 * its order list. The others repeat one simple pattern to push counts, row numbers or findings up.
 */
#include "stress_modules.h"

namespace xmfixture {

Module busy_module(unsigned pattern_count, std::uint16_t rows) {
  // A fixed linear congruential sequence keeps the module the same on every machine.
  std::uint32_t state = 12345;
  // Takes the high half of the state because the low bits of such a sequence repeat after few
  // steps. Every draw moves the state, so adding, dropping or reordering a call changes all
  // entries after it.
  auto next = [&state](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  Module module;
  module.name = "busy";
  module.tempo = 5;
  for (unsigned p = 0; p < pattern_count; ++p) {
    // An order entry is one byte, so patterns from 256 on are stored but not played.
    if (p < 256) module.orders.push_back(static_cast<std::uint8_t>(p));
    Pattern pattern;
    pattern.rows = rows;
    for (unsigned row = 0; row < rows; ++row) {
      for (unsigned channel = 0; channel < 4; ++channel) {
        // Of the eight kinds, 0 gives an empty entry, 1 and 2 an unpacked one, and 3 to 7 a packed
        // one.
        const std::uint32_t kind = next(8);
        const auto note = static_cast<std::uint8_t>(1 + next(97));
        const bool speed = next(16) == 0;
        const auto effect = static_cast<std::uint8_t>(speed ? 0x0F : 0);
        // Gives 1 to 31, so no speed effect here sets speed 0, which would stop the song.
        const auto param = static_cast<std::uint8_t>(speed ? 1 + next(31) : 0);
        Bytes entry;
        if (kind == 0) {
          entry = empty_entry();
        } else if (kind < 3) {
          entry = unpacked(note, 1, 0x40, effect, param);
        } else {
          Fields fields{.note = note, .instrument = 1};
          if (next(4) == 0) fields.volume = static_cast<std::uint8_t>(0x10 + next(0x40));
          if (speed) {
            fields.effect = effect;
            fields.param = param;
          }
          entry = packed(fields);
        }
        pattern.data.insert(pattern.data.end(), entry.begin(), entry.end());
      }
    }
    module.patterns.push_back(std::move(pattern));
  }
  return module;
}

Module largest_counts_module() {
  Module module;
  // The header size counts 20 bytes of fields and then the order list, so it has to grow with the
  // list.
  module.header_size = 20 + 0xFFFF;
  // 7 shares no factor with 256, so any 256 entries in a row name every byte value once; entry 37
  // is 259, stored as 3.
  for (unsigned k = 0; k < 0xFFFF; ++k) module.orders.push_back(static_cast<std::uint8_t>(k * 7));
  module.patterns.assign(0xFFFF, Pattern{.rows = 1}.row({}));
  return module;
}

Module tallest_module(unsigned pattern_count) {
  Module module;
  for (unsigned p = 0; p < pattern_count && p < 256; ++p) {
    module.orders.push_back(static_cast<std::uint8_t>(p));
  }
  module.patterns.assign(pattern_count, Pattern{.rows = 0xFFFF});
  return module;
}

Module speed_zero_module(unsigned pattern_count, std::uint16_t rows) {
  Module module;
  module.tempo = 0;
  Pattern pattern{.rows = rows};
  for (unsigned row = 0; row < rows; ++row) {
    // Notes alternate between 49 and 50, so each row differs from the one before. A row packs into
    // 5 bytes, 2 for the note and 1 for each other channel, and 13107 rows make 65535.
    pattern.row({packed({.note = static_cast<std::uint8_t>(49 + row % 2)})});
  }
  for (unsigned p = 0; p < pattern_count && p < 256; ++p) {
    module.orders.push_back(static_cast<std::uint8_t>(p));
    module.patterns.push_back(pattern);
  }
  return module;
}

Module late_fault_module(unsigned pattern_count, std::uint16_t rows) {
  Module module = busy_module(pattern_count, rows);
  module.patterns.back().row({empty_entry(), packed({.note = 98})});
  // Adding a row's entries leaves the declared count alone, so it is raised here; otherwise the
  // faulty row would lie past the pattern's end.
  ++module.patterns.back().rows;
  return module;
}

Module unstored_patterns_module() {
  Module module = busy_module(3, 64);
  module.orders = {2, 0, 7, 2, 0x85};
  return module;
}

}  // namespace xmfixture
