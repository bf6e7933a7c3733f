// What FastTracker 2 takes from a module's instruments to know whether a note is heard at all:
// a one-bit voice plays a note or silence, so of all a sample is, only whether it is silent counts.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "module/module_reader.h"

namespace xm2t {

struct InstrumentSound {
  // By note (bit 0 is note 1): the sample the instrument plays for it holds no data (or the
  // instrument has no such sample), and its volume is 0 (so is a sample the instrument lacks).
  std::bitset<96> empty_notes;
  std::bitset<96> quiet_notes;
  // A key off fades the instrument's notes rather than setting their volume to 0.
  bool volume_envelope = false;

  bool empty(std::uint8_t note) const { return in_range(note) && empty_notes[note - 1u]; }
  bool quiet(std::uint8_t note) const { return in_range(note) && quiet_notes[note - 1u]; }
  // Every note is heard at its sample's volume until a key off silences it.
  bool plain() const { return !volume_envelope && empty_notes.none() && quiet_notes.none(); }

 private:
  static bool in_range(std::uint8_t note) { return note >= 1 && note <= 96; }
};

// The module's `count` instruments, the first at `start` (where the patterns' data ends), as far
// as the module holds them whole: an instrument cut short, and every one after it, is left out,
// and the walk takes its notes as heard, as the converter plays them. So is one of more samples
// than FastTracker 2 holds (16), and every instrument past its 128th.
std::vector<InstrumentSound> read_instrument_sounds(ModuleReader& reader, std::uint64_t start,
                                                    std::uint16_t count);

}  // namespace xm2t
