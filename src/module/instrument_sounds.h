// What FastTracker 2 takes from a module's instruments to know whether a note is heard at all:
// a one-bit voice plays a note or silence, so of all a sample is, only whether it is silent counts.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "module/module_reader.h"

namespace xm2t {

struct InstrumentSound {
  // By note (bit 0 is note 1): the sample the instrument plays for it is silent, because its
  // volume is 0, it holds no data, or the instrument has no such sample.
  std::bitset<96> silent_notes;
  // A key off fades the instrument's notes rather than setting their volume to 0.
  bool volume_envelope = false;

  bool silent(std::uint8_t note) const {
    return note >= 1 && note <= silent_notes.size() && silent_notes[note - 1u];
  }
};

// The module's `count` instruments, the first at `start` (where the patterns' data ends), as far
// as the module holds them whole: an instrument cut short, and every one after it, is left out,
// and the walk takes its notes as heard, as the converter plays them. So is one of more samples
// than FastTracker 2 holds (16), and every instrument past its 128th.
std::vector<InstrumentSound> read_instrument_sounds(ModuleReader& reader, std::uint64_t start,
                                                    std::uint16_t count);

}  // namespace xm2t
