// Builds Extended Modules (XM 1.04) byte by byte: the tests' fixtures, the example tune, the
// fuzzer's seeds and the benchmark module all come from here.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xmfixture {

using Bytes = std::vector<std::uint8_t>;

// The fields of one channel entry; a packed entry carries only those that are set.
struct Fields {
  std::optional<std::uint8_t> note = std::nullopt;
  std::optional<std::uint8_t> instrument = std::nullopt;
  std::optional<std::uint8_t> volume = std::nullopt;
  std::optional<std::uint8_t> effect = std::nullopt;
  std::optional<std::uint8_t> param = std::nullopt;
};

// A packed entry: mask byte, then the present fields in format order.
Bytes packed(const Fields& fields);
// An entry in full: five bytes, the note byte first (below 0x80).
Bytes unpacked(std::uint8_t note, std::uint8_t instrument = 0, std::uint8_t volume = 0,
               std::uint8_t effect = 0, std::uint8_t param = 0);
// A packed entry with no fields.
Bytes empty_entry();

struct Pattern {
  std::uint16_t rows = 64;
  Bytes data = {};  // packed pattern data as stored
  std::uint32_t header_length = 9;
  std::optional<std::uint16_t> packed_size = std::nullopt;  // declared size; data.size() when unset

  // Appends a row of up to four entries; channels not given get an empty entry.
  Pattern& row(std::initializer_list<Bytes> entries);
  // Appends `count` rows of empty entries.
  Pattern& empty_rows(unsigned count);
};

struct Module {
  std::string name = "fixture";
  std::uint16_t version = 0x0104;
  std::uint16_t channels = 4;
  std::vector<std::uint8_t> orders;
  std::optional<std::uint16_t> song_length;  // orders.size() when unset
  // Header size from offset 60. Unset: FastTracker 2's 276, or 20 + the orders when they are more
  // than 256. The order table fills the header after the 20 bytes of fields.
  std::optional<std::uint32_t> header_size;
  std::optional<std::uint16_t> pattern_count;  // patterns.size() when unset
  std::uint16_t restart = 0;
  std::uint16_t flags = 1;  // linear frequency table
  std::uint16_t tempo = 6;
  std::uint16_t bpm = 125;
  std::vector<Pattern> patterns;
  std::uint16_t instrument_count = 0;
  Bytes instruments;  // instrument and sample bytes, appended after the patterns

  Bytes build() const;
};

// One FastTracker 2 instrument holding a looped 8-bit square wave that sounds C-4 at note C-4,
// at sample volume `volume`; with `volume_envelope`, one that holds until a key off and then fades.
Bytes square_wave_instrument(std::string_view name, std::uint8_t volume = 48,
                             bool volume_envelope = false);
// An instrument without samples, which plays nothing.
Bytes empty_instrument(std::string_view name);

// What a composer may pick by mistake: the 1084-byte header of a ProTracker module, its "M.K."
// mark where it stands, and no XM signature.
Bytes protracker_header();

// A little-endian store into a built module, for damaging it.
void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value);

// Writes `bytes` to the file at `path`; false when it could not be written whole.
bool write_file(const std::string& path, const Bytes& bytes);

// `module` with the channels of every row put in `order`: order[k] is the channel (from 1) whose
// entry becomes that of channel k + 1. Each pattern's data is taken row by row, four entries a row
// (an entry of a mask byte is one byte and one for each field bit, any other is five bytes), as
// far as it holds whole rows.
Module with_channel_order(Module module, const std::array<unsigned, 4>& order);

// Offset of pattern `index`'s header in `module.build()`.
std::size_t pattern_header_offset(const Module& module, std::size_t index);

}  // namespace xmfixture
