// What the columns and effects of an XM pattern mean in the tracker (FastTracker 2's names), so
// that the report speaks of them as a composer sees them.
#pragma once

#include <cstdint>
#include <string>

namespace xm2t {

// The kinds of volume-column commands, in the order the report lists them.
enum class VolumeKind { kNothing, kVolume, kVolumeSlide, kVibrato, kPanning, kPortamento };
VolumeKind volume_kind(std::uint8_t value);
// "volume", "volume slides", ...: the kind as the report's lines name it.
const char* volume_kind_name(VolumeKind kind);
// The command a volume-column byte is: "volume 48", "panning 5", "tone portamento 3"...
std::string volume_command(std::uint8_t value);

// A note as the tracker shows it: "C-4", "F#2"; key off as "key off".
std::string note_name(std::uint8_t note);
// A byte as two uppercase hexadecimal digits, as the tracker shows an effect's parameter.
std::string hex_digits(std::uint8_t value);

// An effect as the report counts it: its type, and for E its command digit, which makes it
// another effect.
struct EffectKey {
  std::uint8_t type = 0;
  std::uint8_t sub = 0;  // E's command (the parameter's high digit); 0 for the other effects
};
EffectKey effect_key(std::uint8_t type, std::uint8_t param);
// "4 (vibrato)", "E9 (retrigger)": the effect's tracker letter and name.
std::string effect_text(const EffectKey& key);

}  // namespace xm2t
