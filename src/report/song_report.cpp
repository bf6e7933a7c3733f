#include "report/song_report.h"

#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"
#include "module/header.h"
#include "module/module_reader.h"
#include "module/pattern_directory.h"
#include "module/row_decoder.h"
#include "module/xm_layout.h"

namespace xm2t {
namespace {

// Counts the bytes an assembler stores for the text of music.asm: two for each item of a "dw"
// line, one for each item of a "db" line, for the sequence and for each pattern block by its label.
// Counting the converter's own text keeps the figure exact whatever the text holds.
class AssembledSize final : public TextSink {
 public:
  bool write(std::string_view text) override {
    for (const char c : text) {
      if (c != '\n') {
        line_ += c;
        continue;
      }
      count_line();
      line_.clear();
    }
    return true;
  }

  std::uint64_t sequence_bytes = 0;
  std::map<std::uint32_t, std::uint64_t> pattern_bytes;

 private:
  void count_line() {
    const std::string_view line = line_;
    if (line.starts_with("ptn")) {
      pattern_ = static_cast<std::uint32_t>(std::stoul(line_.substr(3), nullptr, 16));
      pattern_bytes[*pattern_] = 0;
      return;
    }
    const bool words = line.starts_with("\tdw ");
    if (!words && !line.starts_with("\tdb ")) return;
    std::uint64_t items = 1;
    for (const char c : line) items += c == ',';
    (pattern_ ? pattern_bytes[*pattern_] : sequence_bytes) += items * (words ? 2 : 1);
  }

  std::string line_;
  std::optional<std::uint32_t> pattern_;
};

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

// The entry that set a pattern's duty: its place in the first row and which byte it was.
struct DutySource {
  unsigned channel = 0;
  bool volume_column = false;  // a packed entry's volume, where the tracker means a volume
  std::uint8_t value = 0;
};

struct PatternFacts {
  std::uint32_t number = 0;
  std::uint32_t rows = 0;
  std::uint8_t duty = 0;
  std::optional<DutySource> duty_source;  // none: the global duty
  std::set<std::uint8_t> speeds;
  std::uint64_t bytes = 0;
};

struct Findings {
  std::map<std::uint8_t, Tally> effects;  // by effect type
  Tally duty_after_first_row;
  Tally volume_as_duty;
  Tally packed_instruments;
  std::vector<std::string> ends_early;     // speed 0 on a row that changes nothing
  std::vector<std::string> speed_zero;     // speed 0 on a row that changes something
  std::vector<std::string> other_changes;  // unstored patterns, empty song, patterns without rows
};

// Watches the entries of one pattern for what the player does not play.
class EntryFindings final : public EntryWatcher {
 public:
  EntryFindings(std::uint32_t pattern, Findings& findings)
      : pattern_(pattern), findings_(findings) {}

  void entry(std::uint32_t row, unsigned channel, std::span<const std::uint8_t> bytes) override {
    const EntryFields fields = entry_fields(bytes);
    const bool packed = bytes[0] & xm::kMaskBit;
    const Place place{pattern_, row, channel};
    const std::uint8_t effect = fields.effect.value_or(0);
    const std::uint8_t param = fields.param.value_or(0);
    const bool nothing = effect == 0 && param == 0;
    const bool speed = effect == xm::kSetSpeedEffect && param < xm::kSpeedParamLimit;
    if (!nothing && !speed) findings_.effects[effect].add(place);
    if (packed && fields.instrument) findings_.packed_instruments.add(place);

    const std::optional<std::uint8_t> duty = packed ? fields.volume : fields.instrument;
    if (!duty) return;
    if (row == 0) {
      // The last entry of the first row that carries the byte decides, as in the converter.
      first_row_duty = DutySource{channel, packed, *duty};
    } else if (*duty != 0) {
      findings_.duty_after_first_row.add(place);
    }
  }

  std::optional<DutySource> first_row_duty;

 private:
  std::uint32_t pattern_;
  Findings& findings_;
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

// Decodes pattern `number` row by row, as the converter writes it, noting what the report tells.
Status study_pattern(ModuleReader& reader, std::uint32_t number, const PatternLocation& location,
                     std::uint8_t tempo, std::uint8_t global_duty, Findings& findings,
                     PatternFacts& facts) {
  facts.number = number;
  facts.rows = location.pattern_rows;
  facts.duty = global_duty;
  if (location.pattern_rows == 0) {
    findings.other_changes.push_back("pattern " + std::to_string(number) +
                                     " has no rows: its block has no duty line");
    return Status();
  }
  std::span<const std::uint8_t> data;
  if (!reader.view_at(location.data_start, location.packed_size, data)) return reader.fault();
  RowDecoder decoder(number, location, data);
  EntryFindings entries(number, findings);
  decoder.watch(&entries);
  RowState previous = RowDecoder::initial_state(tempo);
  bool ended = false;
  for (std::uint32_t row = 0; row < location.pattern_rows; ++row) {
    RowState current = previous;
    if (!decoder.decode_row(row, current)) return decoder.fault();
    if (row == 0 && entries.first_row_duty && entries.first_row_duty->value != 0) {
      facts.duty = entries.first_row_duty->value;
      facts.duty_source = entries.first_row_duty;
      if (facts.duty_source->volume_column) {
        findings.volume_as_duty.add(Place{number, 0, facts.duty_source->channel}, facts.duty);
      }
    }
    facts.speeds.insert(current.row_speed);
    if (row > 0 && current.row_speed == 0 && !ended) {
      const std::string where =
          "pattern " + std::to_string(number) + ", row " + std::to_string(row);
      if (current.chan_note == previous.chan_note) {
        // Its row word equals the end word: the player ends the pattern here.
        const std::uint32_t last = location.pattern_rows - 1u;
        std::string lost = "it is the last row";
        if (row + 1 == last) lost = "row " + std::to_string(last) + " is never played";
        if (row + 1 < last) {
          lost = "rows " + std::to_string(row + 1) + " to " + std::to_string(last) +
                 " are never played";
        }
        findings.ends_early.push_back(
            where + ": speed 0 on a row that changes nothing ends the pattern; " + lost);
        ended = true;
      } else {
        findings.speed_zero.push_back(where + ": speed 0 on a row that changes something");
      }
    }
    previous = current;
  }
  return Status();
}

// `unit` and `units` are the singular and the plural of what is counted.
void write_tally(TextBuffer& out, const std::string& what, const Tally& tally,
                 std::string_view unit, std::string_view units) {
  out << what << ": " << std::to_string(tally.count) << ' ' << (tally.count == 1 ? unit : units)
      << ", first at " << place_text(tally.first);
}

void write_table(TextBuffer& out, const std::vector<PatternFacts>& patterns) {
  out << "pattern  rows  duty  bytes  speeds      duty from\n";
  for (const PatternFacts& facts : patterns) {
    std::string speeds;
    for (const std::uint8_t speed : facts.speeds) {
      if (!speeds.empty()) speeds += ',';
      speeds += std::to_string(speed);
    }
    std::string source = "global duty";
    if (facts.duty_source) {
      source = "channel " + std::to_string(facts.duty_source->channel) + ", " +
               (facts.duty_source->volume_column ? "volume" : "instrument");
    }
    const auto column = [&out](std::string text, std::size_t width) {
      out << std::string(width > text.size() ? width - text.size() : 0, ' ') << text;
    };
    column(std::to_string(facts.number), 7);
    column(std::to_string(facts.rows), 6);
    column(hex_number(facts.duty), 6);
    column(std::to_string(facts.bytes), 7);
    out << "  " << speeds << std::string(speeds.size() < 10 ? 10 - speeds.size() : 0, ' ') << "  "
        << source << '\n';
  }
}

void write_findings(TextBuffer& out, const Findings& findings) {
  out << "\nWhat the player will not play:\n";
  bool any = false;
  const auto line = [&out, &any](const std::string& what, const Tally& tally, std::string_view unit,
                                 std::string_view units, std::string_view after = "") {
    if (tally.count == 0) return;
    write_tally(out, what, tally, unit, units);
    out << after << '\n';
    any = true;
  };
  for (const auto& [type, tally] : findings.effects) {
    line("effect " + effect_name(type), tally, "entry", "entries");
  }
  line("duty byte after the first row", findings.duty_after_first_row, "entry", "entries");
  line("volume column taken as the duty", findings.volume_as_duty, "pattern", "patterns",
       " (volume " + hex_number(findings.volume_as_duty.first_value) + ")");
  line("instrument of a packed entry (the player has one sound)", findings.packed_instruments,
       "entry", "entries");
  if (!any) out << "nothing\n";

  out << "\nWhat will play differently from the tracker:\n";
  any = false;
  for (const auto* group : {&findings.ends_early, &findings.speed_zero, &findings.other_changes}) {
    for (const std::string& text : *group) {
      out << text << '\n';
      any = true;
    }
  }
  if (!any) out << "nothing\n";
}

}  // namespace

Status write_song_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out) {
  // The converter's own run decides whether there is a song at all, and its text is the size.
  DiscardingSink discarded;
  TextBuffer console(discarded);
  AssembledSize size;
  TextBuffer text(size);
  Options options;
  options.global_duty = global_duty;
  Status status = convert_module(module, options, console, text);
  text.flush();
  if (!status.ok()) return status;

  ModuleReader reader(module);
  ModuleHeader header;
  PatternDirectory directory;
  OrderList orders;
  std::uint16_t restart = 0;
  std::uint16_t instruments = 0;
  std::uint16_t bpm = 0;
  status = check_header(reader, nullptr, header);
  if (status.ok()) status = build_directory(reader, header, nullptr, directory);
  if (status.ok()) status = orders.read(reader, header);
  if (!status.ok()) return status;
  if (!reader.read_u16_at(xm::kRestartOffset, restart) ||
      !reader.read_u16_at(xm::kInstrumentCountOffset, instruments) ||
      !reader.read_u16_at(xm::kBpmOffset, bpm)) {
    return reader.fault();
  }

  Findings findings;
  std::vector<PatternFacts> patterns;
  for (std::uint32_t number = 0; number < xm::kOrderablePatterns; ++number) {
    if (!orders.pattern_in_use(number)) continue;
    PatternFacts facts;
    status = study_pattern(reader, number, directory.location(number), header.tempo, global_duty,
                           findings, facts);
    if (!status.ok()) return status;
    facts.bytes = size.pattern_bytes[number];
    patterns.push_back(std::move(facts));
  }
  std::map<std::uint32_t, std::pair<std::uint64_t, std::size_t>> unstored;  // entries, first
  for (std::size_t k = 0; k < orders.entries().size(); ++k) {
    const std::uint8_t pattern = orders.entries()[k];
    if (pattern < directory.patterns.size()) continue;
    auto [found, added] = unstored.try_emplace(pattern, 0, k);
    ++found->second.first;
  }
  for (const auto& [pattern, named] : unstored) {
    findings.other_changes.push_back("pattern " + std::to_string(pattern) + ", named by " +
                                     std::to_string(named.first) +
                                     (named.first == 1 ? " order entry" : " order entries") +
                                     " (first entry " + std::to_string(named.second) +
                                     "), is not stored in the module: it plays as 64 silent rows");
  }
  if (header.song_length == 0) {
    findings.other_changes.push_back("the song length is 0: the sequence is empty");
  }

  std::uint64_t pattern_bytes = 0;
  for (const auto& [pattern, bytes] : size.pattern_bytes) pattern_bytes += bytes;
  out << "song length:     " << std::to_string(header.song_length) << '\n';
  out << "patterns stored: " << std::to_string(header.pattern_count) << '\n';
  out << "patterns used:   " << std::to_string(patterns.size()) << '\n';
  out << "tempo:           " << std::to_string(header.tempo) << '\n';
  out << "not used by the player: BPM " << std::to_string(bpm) << ", restart position "
      << std::to_string(restart) << " (the song always loops to its start), "
      << std::to_string(instruments) << (instruments == 1 ? " instrument\n" : " instruments\n");
  out << "\nmusic.asm assembles to " << std::to_string(size.sequence_bytes + pattern_bytes)
      << " bytes (sequence " << std::to_string(size.sequence_bytes) << ", patterns "
      << std::to_string(pattern_bytes) << ")\n\n";
  write_table(out, patterns);
  write_findings(out, findings);
  return Status();
}

}  // namespace xm2t
