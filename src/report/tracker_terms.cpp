/*
 * Turns the raw bytes of an XM pattern (note, volume column, effect type and parameter) into the
 * words a report prints. Each conversion works from constant tables, so calls share no changing
 * state and may come in any order. Effects take two steps: effect_key() reduces type and parameter
 * to what identifies the effect, and effect_text() names that key. Volume bytes have two readings,
 * a coarse kind and the full command with its value.
 */
#include "report/tracker_terms.h"

#include <array>

#include "module/xm_layout.h"

namespace xm2t {
namespace {

// The effect letters: 0-9, then A-Z.
std::string effect_letter(std::uint8_t type) {
  // Types past 35 have no letter left and show as a number: 33 gives 'X' ('A' + 23), 36 gives
  // "#36".
  if (type < 10) return std::string(1, static_cast<char>('0' + type));
  if (type < 36) return std::string(1, static_cast<char>('A' + type - 10));
  return std::string("#") + std::to_string(type);
}

// Indexed by effect type, so no entry may be dropped or moved. An empty string marks a type
// without a name here, which effect_text() words differently.
constexpr std::array<const char*, 36> kEffectNames = {"arpeggio",
                                                      "portamento up",
                                                      "portamento down",
                                                      "tone portamento",
                                                      "vibrato",
                                                      "tone portamento and volume slide",
                                                      "vibrato and volume slide",
                                                      "tremolo",
                                                      "panning",
                                                      "sample offset",
                                                      "volume slide",
                                                      "position jump",
                                                      "volume",
                                                      "pattern break",
                                                      "",
                                                      "speed and BPM",
                                                      "global volume",
                                                      "global volume slide",
                                                      "",
                                                      "",
                                                      "key off",
                                                      "envelope position",
                                                      "",
                                                      "",
                                                      "",
                                                      "panning slide",
                                                      "",
                                                      "multi retrigger",
                                                      "",
                                                      "tremor",
                                                      "",
                                                      "",
                                                      "",
                                                      "extra fine portamento",
                                                      "",
                                                      ""};

// Indexed by the high digit of an E parameter. All 16 values of a digit have an entry, so a key
// from effect_key() stays inside the table.
constexpr std::array<const char*, 16> kExtendedNames = {
    "filter",          "fine portamento up", "fine portamento down", "glissando control",
    "vibrato control", "finetune",           "pattern loop",         "tremolo control",
    "panning",         "retrigger",          "fine volume slide up", "fine volume slide down",
    "note cut",        "note delay",         "pattern delay",        "invert loop"};

}  // namespace

// Notes count from 1, twelve to an octave: 49 becomes index 48, so "C-" and octave 4. Key off has
// to be tested before the pitch is worked out, since the range check lets it through.
std::string note_name(std::uint8_t note) {
  static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == xm::kKeyOff) return "key off";
  if (note == 0 || note > xm::kKeyOff) return "no note";
  const unsigned index = note - 1u;
  return std::string(kNames[index % 12]) + std::to_string(index / 12);
}

std::string hex_digits(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

namespace {

// The gaps 0x00-0x0F and 0x51-0x5F fall through to kNothing. volume_command() repeats these
// limits, so a change here belongs there too.
constexpr VolumeKind kind_of(unsigned value) {
  if (value >= 0x10 && value <= 0x50) return VolumeKind::kVolume;
  if (value >= 0x60 && value <= 0x9F) return VolumeKind::kVolumeSlide;
  if (value >= 0xA0 && value <= 0xBF) return VolumeKind::kVibrato;
  if (value >= 0xC0 && value <= 0xEF) return VolumeKind::kPanning;
  if (value >= 0xF0) return VolumeKind::kPortamento;
  return VolumeKind::kNothing;
}

// Asked for every entry of a song: a table.
constexpr auto kVolumeKinds = [] {
  std::array<VolumeKind, 256> kinds{};
  // The counter is wider than a byte because a std::uint8_t would wrap from 255 to 0 and never end
  // the loop.
  for (unsigned value = 0; value < kinds.size(); ++value) kinds[value] = kind_of(value);
  return kinds;
}();

}  // namespace

VolumeKind volume_kind(std::uint8_t value) {
  return kVolumeKinds[value];
}

const char* volume_kind_name(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kVolume:
      return "volume";
    case VolumeKind::kVolumeSlide:
      return "volume slides";
    case VolumeKind::kVibrato:
      return "vibrato";
    case VolumeKind::kPanning:
      return "panning";
    case VolumeKind::kPortamento:
      return "portamento";
    case VolumeKind::kNothing:
      break;
  }
  return "nothing";
}

std::string volume_command(std::uint8_t value) {
  if (value >= 0x10 && value <= 0x50) return std::string("volume ") + std::to_string(value - 0x10);
  // The commands from #60 on, by their high digit; the low digit is their value.
  constexpr std::array<const char*, 10> kCommands = {"volume slide down",
                                                     "volume slide up",
                                                     "fine volume slide down",
                                                     "fine volume slide up",
                                                     "vibrato speed",
                                                     "vibrato depth",
                                                     "panning",
                                                     "panning slide left",
                                                     "panning slide right",
                                                     "tone portamento"};
  // Left here are 0x00-0x0F and 0x51-0x5F. They must go before the lookup, where a high digit
  // below 6 would give a negative index.
  if (value < 0x60) return "nothing";
  // 0xC5 has high digit 12, so entry 6, and low digit 5: "panning 5". The highest digit, 15,
  // reaches the last entry, 9.
  return std::string(kCommands[(value >> 4) - 6]) + ' ' + std::to_string(value & 0x0F);
}

EffectKey effect_key(std::uint8_t type, std::uint8_t param) {
  // E with parameter 0x93 gets sub 9 and loses the 3, so retriggers with different values count as
  // one effect. Other types drop the parameter altogether.
  return EffectKey{type, static_cast<std::uint8_t>(type == xm::kExtendedEffect ? param >> 4 : 0)};
}

std::string effect_text(const EffectKey& key) {
  if (key.type == xm::kExtendedEffect) {
    // sub indexes the table unchecked, so it must stay in 0-15, as effect_key() ensures.
    return std::string("E") + effect_letter(key.sub) + std::string(" (") + kExtendedNames[key.sub] +
           ")";
  }
  // A type past the table gets the same empty name as an unnamed one: 40 reads "#40 (no effect in
  // FastTracker 2)".
  const char* name = key.type < kEffectNames.size() ? kEffectNames[key.type] : "";
  return effect_letter(key.type) + std::string(" (") +
         (*name != '\0' ? name : "no effect in FastTracker 2") + ")";
}

}  // namespace xm2t
