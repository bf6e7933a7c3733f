#include "report/song_report.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/xm_layout.h"
#include "output/pattern_writer.h"
#include "output/sequence_writer.h"

namespace xm2t {
namespace {

// Where an entry stands, as the converter's messages count: rows from 0, channels from 1.
struct Place {
  std::uint32_t pattern = 0;
  std::uint32_t row = 0;
  unsigned channel = 0;
};

// How often a finding occurs, and where first.
struct Tally {
  std::uint64_t count = 0;
  Place first;
  std::uint8_t first_value = 0;

  void add(const Place& place, std::uint8_t value = 0) {
    if (count++ == 0) {
      first = place;
      first_value = value;
    }
  }
};

struct PatternFacts {
  std::uint32_t number = 0;
  std::uint32_t rows = 0;
  std::optional<std::uint8_t> duty;       // none for a pattern without rows
  std::optional<DutySource> duty_source;  // none: the global duty
  std::bitset<256> speeds;
  std::uint64_t bytes = 0;
  // Speed 0 on a row that changes nothing: its word is the end word, so the player stops there.
  std::optional<std::uint32_t> ending_row;
  Tally speed_zero;  // speed 0 on rows that change something, up to the ending row
};

struct Findings {
  std::array<Tally, 256> effects;  // by effect type
  Tally duty_after_first_row;
  Tally volume_as_duty;
  Tally packed_instruments;
};

// Tallies the walk: each pattern's facts, and what the player does not play.
class SongTally final : public SongWatcher, public EntryWatcher {
 public:
  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override {
    PatternFacts& facts = patterns.emplace_back();
    facts.number = number;
    facts.rows = location.pattern_rows;
    if (!stored) unstored.push_back(number);
  }

  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override {
    PatternFacts& facts = patterns.back();
    facts.duty = duty;
    facts.duty_source = source;
    facts.bytes += kDutyBytes;
    if (source && source->volume_column) {
      findings.volume_as_duty.add(Place{facts.number, 0, source->channel}, duty);
    }
  }

  void row(std::uint32_t row, const RowState& before, const RowState& after) override {
    PatternFacts& facts = patterns.back();
    const RowFlags& flags = row_flags(row, before, after);
    facts.bytes += row_bytes(flags);
    facts.speeds.set(after.row_speed);
    if (after.row_speed != 0 || facts.ending_row) return;
    if (flags.channels_written == 0) {
      facts.ending_row = row;
    } else {
      facts.speed_zero.add(Place{facts.number, row, 0});
    }
  }

  Status end_pattern() override {
    patterns.back().bytes += kEndWordBytes;
    return Status();
  }

  EntryWatcher* entry_watcher() override { return this; }

  void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) override {
    const Place place{patterns.back().number, row, channel};
    const std::uint8_t effect = fields.values[EntryFields::kEffect];
    const std::uint8_t param = fields.values[EntryFields::kParam];
    const bool nothing = effect == 0 && param == 0;
    if (!nothing && !is_speed_effect(effect, param)) findings.effects[effect].add(place);
    if (fields.packed && fields.has(EntryFields::kInstrument)) {
      findings.packed_instruments.add(place);
    }
    const EntryFields::Field duty = fields.packed ? EntryFields::kVolume : EntryFields::kInstrument;
    if (row > 0 && fields.values[duty] != 0) findings.duty_after_first_row.add(place);
  }

  std::vector<PatternFacts> patterns;
  std::vector<std::uint32_t> unstored;
  Findings findings;
};

std::string place_text(const Place& place) {
  return "pattern " + std::to_string(place.pattern) + ", row " + std::to_string(place.row) +
         ", channel " + std::to_string(place.channel);
}

// As music.asm writes numbers: "#" and lowercase hexadecimal.
std::string hex_number(std::uint32_t value) {
  std::array<char, 12> text{'#'};
  char* end = std::to_chars(text.data() + 1, text.data() + text.size(), value, 16).ptr;
  return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

// An effect type as a tracker shows it: 0-9, then A-Z.
std::string effect_name(std::uint8_t type) {
  if (type < 10) return std::string(1, static_cast<char>('0' + type));
  if (type < 36) return std::string(1, static_cast<char>('A' + type - 10));
  return hex_number(type);
}

// "1 entry" or "2 entries".
std::string count_text(std::uint64_t count, std::string_view unit, std::string_view units) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? unit : units);
}

void write_table(TextBuffer& out, const std::vector<PatternFacts>& patterns) {
  out << "pattern  rows  duty  bytes  speeds      duty from\n";
  for (const PatternFacts& facts : patterns) {
    std::string speeds;
    for (std::size_t speed = 0; speed < facts.speeds.size(); ++speed) {
      if (!facts.speeds[speed]) continue;
      if (!speeds.empty()) speeds += ',';
      speeds += std::to_string(speed);
    }
    std::string source = "global duty";
    if (!facts.duty) source = "no rows, no duty";
    if (facts.duty_source) {
      source = "channel " + std::to_string(facts.duty_source->channel) + ", " +
               (facts.duty_source->volume_column ? "volume" : "instrument");
    }
    const auto column = [&out](std::string text, std::size_t width) {
      out << std::string(width > text.size() ? width - text.size() : 0, ' ') << text;
    };
    column(std::to_string(facts.number), 7);
    column(std::to_string(facts.rows), 6);
    column(facts.duty ? hex_number(*facts.duty) : "-", 6);
    column(std::to_string(facts.bytes), 7);
    out << "  " << speeds << std::string(speeds.size() < 10 ? 10 - speeds.size() : 0, ' ') << "  "
        << source << '\n';
  }
}

void write_not_played(TextBuffer& out, const Findings& findings) {
  out << "\nWhat the player will not play:\n";
  bool any = false;
  const auto line = [&out, &any](const std::string& what, const Tally& tally, std::string_view unit,
                                 std::string_view units, std::string_view after = "") {
    if (tally.count == 0) return;
    out << what << ": " << count_text(tally.count, unit, units) << ", first at "
        << place_text(tally.first) << after << '\n';
    any = true;
  };
  for (std::size_t type = 0; type < findings.effects.size(); ++type) {
    line("effect " + effect_name(static_cast<std::uint8_t>(type)), findings.effects[type], "entry",
         "entries");
  }
  line("duty byte after the first row", findings.duty_after_first_row, "entry", "entries");
  line("volume column taken as the duty", findings.volume_as_duty, "pattern", "patterns",
       " (volume " + hex_number(findings.volume_as_duty.first_value) + ")");
  line("instrument of a packed entry (the player has one sound)", findings.packed_instruments,
       "entry", "entries");
  if (!any) out << "nothing\n";
}

// Where each pattern number is named in the order list: how often, and at which entry first.
struct OrderUse {
  std::uint64_t count = 0;
  std::size_t first = 0;
};

void write_played_differently(TextBuffer& out, const Song& song, const SongTally& tally) {
  out << "\nWhat will play differently from the tracker:\n";
  std::vector<std::string> lines;
  if (song.header.tempo == 0) {
    lines.push_back("the module's tempo is 0: every pattern starts at speed 0");
  }
  for (const PatternFacts& facts : tally.patterns) {
    if (!facts.ending_row) continue;
    const std::uint32_t from = *facts.ending_row;
    const std::uint32_t last = facts.rows - 1;
    lines.push_back("pattern " + std::to_string(facts.number) + ", row " + std::to_string(from) +
                    ": speed 0 on a row that changes nothing ends the pattern; " +
                    (from == last ? "row " + std::to_string(from) + " is never played"
                                  : "rows " + std::to_string(from) + " to " + std::to_string(last) +
                                        " are never played"));
  }
  for (const PatternFacts& facts : tally.patterns) {
    const Tally& zero = facts.speed_zero;
    if (zero.count == 0) continue;
    const std::string where = "pattern " + std::to_string(facts.number) + ", row ";
    if (zero.count == 1) {
      lines.push_back(where + std::to_string(zero.first.row) +
                      ": speed 0 on a row that changes something");
    } else {
      lines.push_back("pattern " + std::to_string(facts.number) + ": speed 0 on " +
                      std::to_string(zero.count) + " rows that change something, first at row " +
                      std::to_string(zero.first.row));
    }
  }
  std::array<OrderUse, xm::kOrderablePatterns> uses{};
  const std::vector<std::uint8_t>& entries = song.orders.entries();
  for (std::size_t k = entries.size(); k-- > 0;) {
    uses[entries[k]].count++;
    uses[entries[k]].first = k;
  }
  for (const std::uint32_t number : tally.unstored) {
    const OrderUse& use = uses[number];
    const PatternFacts& facts =
        *std::find_if(tally.patterns.begin(), tally.patterns.end(),
                      [number](const PatternFacts& pattern) { return pattern.number == number; });
    lines.push_back("pattern " + std::to_string(number) + ", named by " +
                    count_text(use.count, "order entry", "order entries") + " (first entry " +
                    std::to_string(use.first) + "), is not stored in the module: it plays as " +
                    std::to_string(facts.rows) + " silent rows");
  }
  if (song.header.song_length == 0) lines.push_back("the song length is 0: the sequence is empty");
  for (const PatternFacts& facts : tally.patterns) {
    if (facts.rows == 0) {
      lines.push_back("pattern " + std::to_string(facts.number) +
                      " has no rows: its block has no duty line");
    }
  }
  for (const std::string& line : lines) out << line << '\n';
  if (lines.empty()) out << "nothing\n";
}

void write_summary(TextBuffer& out, ModuleReader& reader, const Song& song,
                   const SongTally& tally) {
  // The converter reads the header only up to the tempo; what lies after it is told only where
  // the module holds it.
  std::uint16_t restart = 0;
  std::uint16_t instruments = 0;
  std::uint16_t bpm = 0;
  const bool has_bpm = reader.read_u16_at(xm::kBpmOffset, bpm);
  const bool has_restart = reader.read_u16_at(xm::kRestartOffset, restart);
  const bool has_instruments = reader.read_u16_at(xm::kInstrumentCountOffset, instruments);

  out << "song length:     " << std::to_string(song.header.song_length) << '\n';
  out << "patterns stored: " << std::to_string(song.header.pattern_count) << '\n';
  out << "patterns used:   " << std::to_string(tally.patterns.size()) << '\n';
  out << "tempo:           " << std::to_string(song.header.tempo) << '\n';
  std::vector<std::string> unused;
  if (has_bpm) unused.push_back("BPM " + std::to_string(bpm));
  if (has_restart) {
    unused.push_back("restart position " + std::to_string(restart) +
                     " (the song always loops to its start)");
  }
  if (has_instruments) unused.push_back(count_text(instruments, "instrument", "instruments"));
  if (!unused.empty()) {
    out << "not used by the player: ";
    for (std::size_t i = 0; i < unused.size(); ++i) out << (i > 0 ? ", " : "") << unused[i];
    out << '\n';
  }
}

}  // namespace

Status write_song_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out) {
  ModuleReader reader(module);
  Song song;
  Status status = read_song(reader, song);
  if (!status.ok()) return status;
  SongTally tally;
  status = walk_song(reader, song, global_duty, tally);
  if (!status.ok()) return status;

  const std::uint64_t sequence = sequence_bytes(song.orders.entries().size());
  std::uint64_t patterns = 0;
  for (const PatternFacts& facts : tally.patterns) patterns += facts.bytes;
  write_summary(out, reader, song, tally);
  out << "\nmusic.asm assembles to " << std::to_string(sequence + patterns) << " bytes (sequence "
      << std::to_string(sequence) << ", patterns " << std::to_string(patterns) << ")\n\n";
  write_table(out, tally.patterns);
  write_not_played(out, tally.findings);
  write_played_differently(out, song, tally);
  return Status();
}

}  // namespace xm2t
