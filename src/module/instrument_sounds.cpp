#include "module/instrument_sounds.h"

#include <array>

namespace xm2t {
namespace {

// Offsets within an instrument, counted from its size field, and within a sample header.
constexpr std::uint64_t kSampleCountOffset = 27;       // 16-bit
constexpr std::uint64_t kSampleHeaderSizeOffset = 29;  // 32-bit
constexpr std::uint64_t kKeymapOffset = 33;            // a sample number for each of 96 notes
constexpr std::uint64_t kVolumeTypeOffset = 233;       // bit 0: the volume envelope is on
constexpr std::uint32_t kHeaderWithKeymap = 234;       // the size that holds both
constexpr std::uint64_t kSampleVolumeOffset = 12;
constexpr unsigned kNotes = 96;
// FastTracker 2's bounds, which also bound the reading of any file.
constexpr unsigned kMostInstruments = 128;
constexpr unsigned kMostSamples = 16;

struct SampleFacts {
  std::uint32_t length = 0;
  std::uint8_t volume = 0;
};

// One instrument at `at`; where the next starts, or 0 where this one is cut short.
std::uint64_t read_instrument(ModuleReader& reader, std::uint64_t at, InstrumentSound& sound) {
  std::uint32_t size = 0;
  std::uint16_t samples = 0;
  if (!reader.read_u32_at(at, size) || !reader.read_u16_at(at + kSampleCountOffset, samples)) {
    return 0;
  }
  if (samples > kMostSamples) return 0;
  if (samples == 0) {
    sound.empty_notes.set();
    sound.quiet_notes.set();
    return at + size;
  }
  std::uint32_t sample_header_size = 0;
  std::array<std::uint8_t, kNotes> keymap{};
  std::uint8_t volume_type = 0;
  if (!reader.read_u32_at(at + kSampleHeaderSizeOffset, sample_header_size)) return 0;
  if (size >= kHeaderWithKeymap) {
    for (unsigned n = 0; n < kNotes; ++n) {
      if (!reader.read_byte_at(at + kKeymapOffset + n, keymap[n])) return 0;
    }
    if (!reader.read_byte_at(at + kVolumeTypeOffset, volume_type)) return 0;
  }
  sound.volume_envelope = (volume_type & 1u) != 0;
  std::vector<SampleFacts> facts(samples);
  std::uint64_t header = at + size;
  std::uint64_t data_bytes = 0;
  for (SampleFacts& sample : facts) {
    if (!reader.read_u32_at(header, sample.length) ||
        !reader.read_byte_at(header + kSampleVolumeOffset, sample.volume)) {
      return 0;
    }
    header += sample_header_size;
    data_bytes += sample.length;
  }
  for (unsigned n = 0; n < kNotes; ++n) {
    // A sample the instrument does not have is one of FastTracker 2's unused slots: no data and
    // volume 0. One without data keeps the volume its header gives.
    const bool exists = keymap[n] < samples;
    sound.empty_notes[n] = !exists || facts[keymap[n]].length == 0;
    sound.quiet_notes[n] = !exists || facts[keymap[n]].volume == 0;
  }
  return header + data_bytes;
}

}  // namespace

std::vector<InstrumentSound> read_instrument_sounds(ModuleReader& reader, std::uint64_t start,
                                                    std::uint16_t count) {
  std::vector<InstrumentSound> sounds;
  std::uint64_t at = start;
  for (unsigned i = 0; i < count && i < kMostInstruments && at != 0; ++i) {
    InstrumentSound sound;
    at = read_instrument(reader, at, sound);
    if (at != 0) sounds.push_back(sound);
  }
  return sounds;
}

}  // namespace xm2t
