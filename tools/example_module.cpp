/*
 * Builds a short tune as a module in memory from tables of note numbers. A Section holds one
 * pattern's four lines with its optional duty and speed change; compose encodes them row by row
 * through note_fields, in the channel order lead, bass, chord, hat. The order list names patterns
 * by the order in which example_module pushes them.
 */
#include "example_module.h"

#include <initializer_list>

namespace xmfixture {
namespace {

constexpr std::uint8_t kInstrument = 1;
constexpr std::uint8_t kKeyOff = 97;
constexpr std::uint8_t kSetSpeed = 0x0F;
constexpr std::uint16_t kRows = 16;

// One channel of a pattern: a note number per row, 0 where the channel rests.
using Line = std::initializer_list<std::uint8_t>;

// Every line needs kRows notes, since compose indexes them without a length check. The lists do
// not own their notes: those of a temporary Section are gone once the statement that calls compose
// ends.
struct Section {
  Line lead, bass, chord, hat;
  std::uint8_t duty = 0;           // volume byte of the first lead entry; 0 leaves the global duty
  std::uint8_t speed_row = kRows;  // row whose hat entry changes the speed, if any
  std::uint8_t speed = 0;
  bool bass_in_full_entries = false;  // store bass notes after the first row unpacked
};

Fields note_fields(std::uint8_t note) {
  if (note == 0) return {};
  if (note == kKeyOff) return {.note = note};
  return {.note = note, .instrument = kInstrument};
}

Pattern compose(const Section& section) {
  Pattern pattern;
  pattern.rows = kRows;
  for (std::size_t row = 0; row < kRows; ++row) {
    Fields lead = note_fields(section.lead.begin()[row]);
    if (row == 0 && section.duty != 0) lead.volume = section.duty;
    const std::uint8_t bass_note = section.bass.begin()[row];
    // The first row stays packed because a full entry there would count as carrying the pattern's
    // duty. Rests stay packed on every row.
    Bytes bass = section.bass_in_full_entries && row > 0 && bass_note != 0
                     ? unpacked(bass_note, kInstrument)
                     : packed(note_fields(bass_note));
    Fields hat = note_fields(section.hat.begin()[row]);
    // The default speed_row, kRows, matches no row. On the first pass the third pattern plays rows
    // 0 to 7 at speed 6 and rows 8 to 15 at 12: 48 + 96 = 144 ticks.
    if (row == section.speed_row) {
      hat.effect = kSetSpeed;
      hat.param = section.speed;
    }
    pattern.row({packed(lead), bass, packed(note_fields(section.chord.begin()[row])), packed(hat)});
  }
  return pattern;
}

}  // namespace

Module example_module() {
  // A note number is 12 * octave + semitone + 1, so F2 is 24 + 5 + 1 = 30.
  constexpr std::uint8_t C2 = 25, F2 = 30, G2 = 32, A2 = 34;
  constexpr std::uint8_t C4 = 49, D4 = 51, E4 = 53, F4 = 54, G4 = 56, A4 = 58, B4 = 60, C5 = 61;
  constexpr std::uint8_t C6 = 73, E6 = 77, F6 = 78, G6 = 80, A6 = 82, C7 = 85, X = kKeyOff;

  Module module;
  module.name = "tarvelin example";
  module.tempo = 6;
  module.bpm = 125;
  module.orders = {0, 1, 0, 2};
  module.restart = 0;
  module.patterns.push_back(compose({
      .lead = {C4, 0, E4, 0, G4, 0, C5, 0, B4, 0, G4, 0, E4, 0, D4, 0},
      .bass = {C2, 0, 0, 0, C2, 0, 0, 0, G2, 0, 0, 0, G2, 0, 0, 0},
      .chord = {0, 0, 0, 0, E6, 0, 0, X, 0, 0, 0, 0, G6, 0, 0, X},
      .hat = {C7, X, C7, X, C7, X, C7, X, C7, X, C7, X, C7, X, C7, X},
      .duty = 0x40,
  }));
  module.patterns.push_back(compose({
      .lead = {F4, 0, A4, 0, C5, 0, A4, 0, G4, 0, E4, 0, D4, 0, C4, 0},
      .bass = {F2, 0, F2, 0, A2, 0, A2, 0, G2, 0, G2, 0, C2, 0, C2, 0},
      .chord = {F6, 0, 0, X, A6, 0, 0, X, G6, 0, 0, X, E6, 0, 0, X},
      .hat = {C7, 0, X, 0, C7, 0, X, 0, C7, 0, X, 0, C7, 0, X, 0},
      .bass_in_full_entries = true,
  }));
  module.patterns.push_back(compose({
      .lead = {C5, 0, G4, 0, E4, 0, D4, 0, C4, 0, 0, 0, X, 0, 0, 0},
      .bass = {C2, 0, 0, 0, G2, 0, 0, 0, C2, 0, 0, 0, X, 0, 0, 0},
      .chord = {C6, 0, E6, 0, G6, 0, E6, 0, C6, 0, 0, 0, X, 0, 0, 0},
      .hat = {C7, X, C7, X, C7, X, C7, X, C7, 0, 0, 0, 0, 0, 0, 0},
      .duty = 0x18,
      .speed_row = 8,  // the closing bars slow down
      .speed = 12,
  }));
  module.instrument_count = 1;
  module.instruments = square_wave_instrument("square");
  return module;
}

}  // namespace xmfixture
