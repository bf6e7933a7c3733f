#include "report/song_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "module/xm_layout.h"
#include "output/pattern_writer.h"
#include "output/player_costs.h"
#include "output/sequence_writer.h"
#include "report/tracker_findings.h"
#include "report/tracker_terms.h"
#include "util/json_writer.h"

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

  void add(const Place& place, std::uint8_t value = 0) { add_if(true, place, value); }
  // Counts without a branch on `when`, which the entries of a song vary unpredictably; only the
  // first finding takes the branch.
  void add_if(bool when, const Place& place, std::uint8_t value = 0) {
    if (count == 0 && when) {
      first = place;
      first_value = value;
    }
    count += when;
  }
};

// A first-row duty that a later channel of the same row replaced.
struct ReplacedDuty {
  unsigned channel = 0;
  std::uint8_t value = 0;
  unsigned by_channel = 0;
  std::uint8_t by_value = 0;
};

// Rows after the first, by the channels whose values changed (bit c - 1 for channel c).

struct PatternFacts {
  std::uint32_t number = 0;
  std::uint32_t rows = 0;
  bool stored = true;
  std::optional<std::uint8_t> duty;       // none for a pattern without rows
  std::optional<DutySource> duty_source;  // none: the global duty
  std::bitset<256> speeds;
  std::uint64_t bytes = 0;
  // Speed 0 on a row that changes nothing: its word is the end word, so the player stops there.
  std::optional<std::uint32_t> ending_row;
  Tally speed_zero;  // speed 0 on rows that change something, up to the ending row
  std::optional<ReplacedDuty> replaced_duty;
  ChangeCounts change_masks{};

  std::uint32_t rows_played() const { return ending_row.value_or(rows); }
};

struct Findings {
  Tally instruments;
  std::array<Tally, 6> volume_kinds;  // by VolumeKind
  // By effect type, and E by its command; B, D, E6x and EEx change the song's flow instead.
  std::array<Tally, 256> effects;
  std::array<Tally, 16> extended_effects;
  Tally bpm_effects;
  std::array<Tally, 256> flow_effects;
  std::array<Tally, 16> extended_flow_effects;
  Tally volume_as_duty;
  // By channel order: the patterns whose duty it would change (the last entry of the first row
  // that carries a duty byte gives it), and the rows whose speed (the last speed effect's).
  std::array<std::uint64_t, kChannelOrderCount> duties_changed{};
  std::array<std::uint64_t, kChannelOrderCount> speeds_changed{};
};

// Tallies the walk: each pattern's facts, and what the player does not play.
class SongTally final : public SongWatcher, public EntryWatcher {
 public:
  explicit SongTally(std::uint8_t global_duty) : global_duty_(global_duty) {}

  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override {
    PatternFacts& facts = patterns.emplace_back();
    facts.number = number;
    facts.rows = location.pattern_rows;
    facts.stored = stored;
  }

  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override {
    PatternFacts& facts = patterns.back();
    count_duty_changes(duty);
    note_replaced_duty(facts);
    facts.duty = duty;
    facts.duty_source = source;
    facts.bytes += kDutyBytes;
    if (source && source->column == EntryFields::kVolume) {
      findings.volume_as_duty.add(Place{facts.number, 0, source->channel}, duty);
    }
  }

  void row(std::uint32_t row, const RowState& before, const RowState& after) override {
    PatternFacts& facts = patterns.back();
    count_speed_changes();
    const unsigned changed = changed_channels(before, after);
    const RowFlags& flags = row_flags(row, changed);
    facts.bytes += row_bytes(flags);
    facts.speeds.set(after.row_speed);
    if (row > 0) ++facts.change_masks[changed];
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
  // Every entry: the tracker's straight plays, walked beside it, need every note anyway.
  bool watches_every_entry() const override { return true; }

  void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) override {
    const Place place{patterns.back().number, row, channel};
    tally_columns(place, fields);
    const TrackerEntry entry = TrackerEntry::from(fields);
    if (entry.effect == 0 && entry.param == 0) return;
    if (entry.sets_speed()) {
      row_speed_channels_ |= 1u << (channel - 1);
      row_speeds_[channel - 1] = entry.param;
      return;
    }
    if (entry.sets_bpm()) {
      findings.bpm_effects.add(place);
      return;
    }
    const EffectKey key = effect_key(entry.effect, entry.param);
    if (entry.changes_flow()) {
      (key.type == xm::kExtendedEffect ? findings.extended_flow_effects[key.sub]
                                       : findings.flow_effects[key.type])
          .add(place);
      return;
    }
    (key.type == xm::kExtendedEffect ? findings.extended_effects[key.sub]
                                     : findings.effects[key.type])
        .add(place);
  }

  std::vector<PatternFacts> patterns;
  Findings findings;

 private:
  // The instrument and volume columns: the duty byte of the first row, or dropped.
  void tally_columns(const Place& place, const EntryFields& fields) {
    const std::uint8_t instrument = fields.value(EntryFields::kInstrument);
    const std::uint8_t volume = fields.value(EntryFields::kVolume);
    if (fields.duty_column) note_first_row_duty(place.channel, fields.value(*fields.duty_column));
    findings.instruments.add_if(instrument != 0 && fields.duty_column != EntryFields::kInstrument,
                                place);
    // A duty byte in the volume column is no volume command; kNothing's tally is never shown.
    const VolumeKind kind =
        fields.duty_column == EntryFields::kVolume ? VolumeKind::kNothing : volume_kind(volume);
    findings.volume_kinds[static_cast<std::size_t>(kind)].add(place);
  }

  // The duty bytes of the first row, in channel order.
  void note_first_row_duty(unsigned channel, std::uint8_t value) {
    first_row_duties_[first_row_duty_count_++] = {channel, value};
  }

  // Another order of the channels would take the duty from the entry it puts last.
  void count_duty_changes(std::uint8_t duty) {
    if (first_row_duty_count_ < 2) return;
    unsigned carriers = 0;
    std::array<std::uint8_t, xm::kChannels> bytes{};
    for (std::size_t i = 0; i < first_row_duty_count_; ++i) {
      const auto [channel, value] = first_row_duties_[i];
      carriers |= 1u << (channel - 1);
      bytes[channel - 1] = value;
    }
    for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
      const std::uint8_t value = bytes[last_in_order(carriers, channel_orders()[k]) - 1];
      findings.duties_changed[k] += converter_duty(value, global_duty_) != duty;
    }
  }

  // Of two speed effects on one row the later channel's stands; another order may put the other
  // later.
  void count_speed_changes() {
    const unsigned channels = std::exchange(row_speed_channels_, 0);
    if ((channels & (channels - 1)) == 0) return;  // fewer than two
    const std::uint8_t speed = row_speeds_[std::bit_width(channels) - 1];
    for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
      findings.speeds_changed[k] +=
          row_speeds_[last_in_order(channels, channel_orders()[k]) - 1] != speed;
    }
  }

  // The last duty byte of the first row stands; an earlier one that set another duty is lost.
  void note_replaced_duty(PatternFacts& facts) {
    const std::size_t count = std::exchange(first_row_duty_count_, 0);
    if (count < 2) return;
    const auto [last_channel, last_value] = first_row_duties_[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) {
      const auto [channel, value] = first_row_duties_[i];
      if (value != 0 && value != last_value) {
        facts.replaced_duty = ReplacedDuty{channel, value, last_channel, last_value};
        return;
      }
    }
  }

  std::array<std::pair<unsigned, std::uint8_t>, xm::kChannels> first_row_duties_{};
  std::size_t first_row_duty_count_ = 0;
  std::uint8_t global_duty_;
  // The speed effects of the row being decoded: bit c - 1 for channel c, and their speeds.
  unsigned row_speed_channels_ = 0;
  std::array<std::uint8_t, xm::kChannels> row_speeds_{};
};

std::string place_text(const Place& place) {
  return std::string("pattern ") + std::to_string(place.pattern) + std::string(", row ") +
         std::to_string(place.row) + std::string(", channel ") + std::to_string(place.channel);
}

// As music.asm writes numbers: "#" and lowercase hexadecimal.
std::string hex_number(std::uint32_t value) {
  std::array<char, 12> text{'#'};
  char* end = std::to_chars(text.data() + 1, text.data() + text.size(), value, 16).ptr;
  return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

// "1 entry" or "2 entries".
std::string count_text(std::uint64_t count, std::string_view unit, std::string_view units) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? unit : units);
}

// "3, 5-9, 12".
std::string ranges_text(const std::vector<std::uint32_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(numbers[j]);
    }
    i = j + 1;
  }
  return text;
}

// "0:07.7".
std::string time_text(double seconds) {
  const auto tenths = static_cast<std::uint64_t>(seconds * 10 + 0.5);
  std::array<char, 32> text;
  std::snprintf(text.data(), text.size(), "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return text.data();
}

std::uint64_t player_rows(const Song& song, const SongTally& tally) {
  std::array<std::uint32_t, xm::kOrderablePatterns> rows{};
  for (const PatternFacts& facts : tally.patterns) rows[facts.number] = facts.rows_played();
  std::uint64_t total = 0;
  for (const std::uint8_t pattern : song.orders.entries()) total += rows[pattern];
  return total;
}

// One loop of the song: the tracker's way through it and what it shows, and the rows the player
// plays.
struct OneLoop {
  TrackerPass tracker;
  const TrackerFindings& findings;
  std::uint64_t player_rows = 0;
};

// The stored patterns that no order entry names.
std::vector<std::uint32_t> unused_patterns(const Song& song) {
  std::vector<std::uint32_t> unused;
  for (std::uint32_t number = 0; number < song.header.pattern_count; ++number) {
    if (!song.orders.pattern_in_use(number)) unused.push_back(number);
  }
  return unused;
}

void write_summary(TextBuffer& out, const Song& song, const SongTally& tally,
                   const LaterHeaderFields& fields, const OneLoop& loop) {
  const TrackerPass& tracker = loop.tracker;
  out << "song length:     " << std::to_string(song.header.song_length) << '\n';
  out << "patterns stored: " << std::to_string(song.header.pattern_count) << '\n';
  out << "patterns used:   " << std::to_string(tally.patterns.size()) << '\n';
  const std::vector<std::uint32_t> unused = unused_patterns(song);
  if (!unused.empty()) out << "patterns unused: " << ranges_text(unused) << '\n';
  out << "tempo:           " << std::to_string(song.header.tempo) << '\n';
  if (fields.bpm)
    out << "BPM:             " << std::to_string(*fields.bpm) << " (the player has none)\n";
  out << "instruments:     " << std::to_string(fields.instruments)
      << " (the player has one sound)\n";
  out << "one loop:        ";
  if (tracker.end == TrackerPass::End::kTooLong) {
    out << "the tracker does not come back to a row within " << std::to_string(kMaxTrackerRows)
        << " rows";
  } else {
    out << "the tracker plays " << count_text(tracker.rows, "row", "rows");
    if (tracker.seconds) out << " in " << time_text(*tracker.seconds);
    if (tracker.end == TrackerPass::End::kStops) out << " and stops";
  }
  out << ", the player " << count_text(loop.player_rows, "row", "rows") << '\n';
}

std::uint64_t sum(const std::array<std::uint64_t, xm::kChannels>& values) {
  std::uint64_t total = 0;
  for (const std::uint64_t value : values) total += value;
  return total;
}

// "channel order 4, 1, 3, 2 (channel 4 first) would save 102 bytes (25.6% of the pattern bytes)".
std::string saving_text(const ChannelOrder& order, std::uint64_t saved, std::uint64_t total) {
  std::array<char, 16> percent;
  std::snprintf(percent.data(), percent.size(), "%.1f",
                100.0 * static_cast<double>(saved) / static_cast<double>(total));
  return "channel order " + std::to_string(order[0]) + ", " + std::to_string(order[1]) + ", " +
         std::to_string(order[2]) + ", " + std::to_string(order[3]) + " (channel " +
         std::to_string(order[0]) + " first) would save " + std::to_string(saved) + " bytes (" +
         percent.data() + "% of the pattern bytes)";
}

// What the pattern bytes are made of, and the cheapest channel orders: the one that keeps every
// duty and speed, and the one that need not.
struct ChannelChoice {
  std::array<std::uint64_t, xm::kChannels> costs{};  // of the channels' changes
  std::uint64_t row_words = 0;
  std::uint64_t first_rows = 0;  // the values of every first row
  std::uint64_t duty_bytes = 0;
  std::uint64_t end_words = 0;
  std::uint64_t total = 0;
  std::array<std::uint64_t, kChannelOrderCount> bytes{};  // the pattern bytes in each order
  std::size_t best_keeping = 0;
  std::size_t best = 0;
  std::uint64_t duties_changed = 0;  // by the best
  std::uint64_t speeds_changed = 0;

  bool any_change() const { return costs != std::array<std::uint64_t, xm::kChannels>{}; }
};

ChannelChoice choose_channels(const Findings& findings, const std::vector<PatternFacts>& patterns,
                              std::uint64_t pattern_bytes) {
  ChannelChoice choice;
  choice.total = pattern_bytes;
  ChangeCounts song_masks{};
  std::uint64_t with_rows = 0;
  for (const PatternFacts& facts : patterns) {
    for (std::size_t changed = 0; changed < song_masks.size(); ++changed) {
      song_masks[changed] += facts.change_masks[changed];
    }
    choice.row_words += facts.rows * kRowWordBytes;
    with_rows += facts.duty.has_value();
  }
  choice.costs = value_bytes_by_channel(song_masks, channel_orders()[0]);
  choice.first_rows = with_rows * (kFirstRowBytes - kRowWordBytes);
  choice.duty_bytes = with_rows * kDutyBytes;
  choice.end_words = patterns.size() * kEndWordBytes;
  // Every order is tried; what does not depend on it (row words, first rows, duty and end
  // words) stays the same.
  const std::uint64_t fixed = pattern_bytes - sum(choice.costs);
  for (std::size_t k = 0; k < kChannelOrderCount; ++k) {
    choice.bytes[k] = fixed + sum(value_bytes_by_channel(song_masks, channel_orders()[k]));
  }
  choice.best = cheapest_order(with_rows, song_masks, [](std::size_t) { return true; });
  // The module's own order keeps them all.
  choice.best_keeping = cheapest_order(with_rows, song_masks, [&](std::size_t k) {
    return findings.duties_changed[k] == 0 && findings.speeds_changed[k] == 0;
  });
  choice.duties_changed = findings.duties_changed[choice.best];
  choice.speeds_changed = findings.speeds_changed[choice.best];
  return choice;
}

void write_channel_costs(TextBuffer& out, const ChannelChoice& choice) {
  if (!choice.any_change()) return;
  const auto& costs = choice.costs;
  out << "changes cost:    channel 1 " << std::to_string(costs[0]) << " bytes, channel 2 "
      << std::to_string(costs[1]) << ", channel 3 " << std::to_string(costs[2]) << ", channel 4 "
      << std::to_string(costs[3]) << ", and row words " << std::to_string(choice.row_words)
      << ", first rows " << std::to_string(choice.first_rows) << ", duty bytes "
      << std::to_string(choice.duty_bytes) << ", end words " << std::to_string(choice.end_words)
      << ": " << std::to_string(choice.total) << " bytes in all\n";
  const std::size_t keeping = choice.best_keeping;
  if (keeping != 0) {
    out << saving_text(channel_orders()[keeping], choice.total - choice.bytes[keeping],
                       choice.total)
        << '\n';
  }
  if (choice.bytes[choice.best] == choice.bytes[keeping]) return;
  std::string changes;
  if (choice.duties_changed > 0) {
    changes = "the duty of " + count_text(choice.duties_changed, "pattern", "patterns");
  }
  if (choice.speeds_changed > 0) {
    changes += (changes.empty() ? "" : " and ") + std::string("the speed of ") +
               count_text(choice.speeds_changed, "row", "rows");
  }
  out << saving_text(channel_orders()[choice.best], choice.total - choice.bytes[choice.best],
                     choice.total)
      << ", but it would change " << changes << '\n';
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
      source = std::string("channel ") + std::to_string(facts.duty_source->channel) + ", " +
               (facts.duty_source->column == EntryFields::kVolume ? "volume column"
                                                                  : "instrument column");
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

// Calls `visit` for each effect found, in the order of their tracker letters, E by its command.
template <typename Visit>
void for_each_effect(const std::array<Tally, 256>& effects, const std::array<Tally, 16>& extended,
                     Visit visit) {
  for (std::size_t type = 0; type < effects.size(); ++type) {
    if (type == xm::kExtendedEffect) {
      for (std::size_t sub = 0; sub < extended.size(); ++sub) {
        if (extended[sub].count == 0) continue;
        visit(EffectKey{xm::kExtendedEffect, static_cast<std::uint8_t>(sub)}, extended[sub]);
      }
    } else if (effects[type].count > 0) {
      visit(EffectKey{static_cast<std::uint8_t>(type), 0}, effects[type]);
    }
  }
}

// A finding's line: what, how often and where first, and what follows.
// A finding's line: what, how often and where first, and what follows.
std::string tally_line(const std::string& what, const Tally& tally, std::string_view unit,
                       std::string_view units, std::string_view after = "") {
  return what + ": " + count_text(tally.count, unit, units) + ", first at " +
         place_text(tally.first) + std::string(after);
}

std::vector<std::string> not_played_lines(const Findings& findings) {
  std::vector<std::string> lines;
  const auto line = [&](const std::string& what, const Tally& tally) {
    if (tally.count > 0) lines.push_back(tally_line(what, tally, "entry", "entries"));
  };
  line("instrument column (the player has one sound)", findings.instruments);
  for (std::size_t kind = 1; kind < findings.volume_kinds.size(); ++kind) {
    line(std::string("volume column, ") + volume_kind_name(static_cast<VolumeKind>(kind)),
         findings.volume_kinds[kind]);
  }
  for_each_effect(findings.effects, findings.extended_effects,
                  [&](const EffectKey& key, const Tally& tally) {
                    line(std::string("effect ") + effect_text(key), tally);
                  });
  line("effect F #20 and up (BPM)", findings.bpm_effects);
  if (const Tally& duties = findings.volume_as_duty; duties.count > 0) {
    lines.push_back(tally_line("volume column taken as the duty", duties, "pattern", "patterns",
                               std::string(" (") + volume_command(duties.first_value) + ", " +
                                   hex_number(duties.first_value) + ")"));
  }
  return lines;
}

void write_speed_zero(std::vector<std::string>& lines, const std::vector<PatternFacts>& patterns) {
  const PatternFacts* first_end = nullptr;
  std::uint64_t ended = 0;
  std::uint64_t lost_rows = 0;
  Tally zero;
  std::uint64_t zero_patterns = 0;
  for (const PatternFacts& facts : patterns) {
    if (facts.ending_row) {
      if (ended++ == 0) first_end = &facts;
      lost_rows += facts.rows - *facts.ending_row;
    }
    if (facts.speed_zero.count > 0) {
      ++zero_patterns;
      if (zero.count == 0) zero.first = facts.speed_zero.first;
      zero.count += facts.speed_zero.count;
    }
  }
  if (ended == 1) {
    const std::uint32_t from = *first_end->ending_row;
    const std::uint32_t last = first_end->rows - 1;
    lines.push_back(std::string("pattern ") + std::to_string(first_end->number) + ", row " +
                    std::to_string(from) +
                    ": speed 0 on a row that changes nothing ends the pattern; " +
                    (from == last ? std::string("row ") + std::to_string(from) + " is never played"
                                  : std::string("rows ") + std::to_string(from) + " to " +
                                        std::to_string(last) + " are never played"));
  } else if (ended > 1) {
    lines.push_back(std::string("speed 0 on a row that changes nothing ends ") +
                    std::to_string(ended) + std::string(" patterns early, first at pattern ") +
                    std::to_string(first_end->number) + std::string(", row ") +
                    std::to_string(*first_end->ending_row) + "; " + std::to_string(lost_rows) +
                    " rows are never played");
  }
  if (zero.count == 1) {
    lines.push_back(std::string("pattern ") + std::to_string(zero.first.pattern) + ", row " +
                    std::to_string(zero.first.row) + ": speed 0 on a row that changes something");
  } else if (zero.count > 1) {
    lines.push_back("speed 0 on a row that changes something: " + std::to_string(zero.count) +
                    " rows in " + count_text(zero_patterns, "pattern", "patterns") +
                    ", first at pattern " + std::to_string(zero.first.pattern) + ", row " +
                    std::to_string(zero.first.row));
  }
}

void write_replaced_duty(std::vector<std::string>& lines,
                         const std::vector<PatternFacts>& patterns) {
  const PatternFacts* first = nullptr;
  std::uint64_t count = 0;
  for (const PatternFacts& facts : patterns) {
    if (!facts.replaced_duty) continue;
    if (count++ == 0) first = &facts;
  }
  if (count == 0) return;
  const ReplacedDuty& replaced = *first->replaced_duty;
  lines.push_back(
      "first-row duty replaced by a later channel: " + count_text(count, "pattern", "patterns") +
      ", first at pattern " + std::to_string(first->number) + ", row 0: channel " +
      std::to_string(replaced.channel) + std::string(" ") + hex_number(replaced.value) +
      std::string(", then channel ") + std::to_string(replaced.by_channel) + " " +
      hex_number(replaced.by_value));
}

// "order entry 3 (pattern 5)".
std::string entry_text(const PassPlace& place) {
  return "order entry " + std::to_string(place.order) + " (pattern " +
         std::to_string(place.pattern) + ")";
}

// How the tracker's pass ends and where it loops back to, beside the player's loop.
void write_pass_ends(std::vector<std::string>& lines, const OneLoop& loop) {
  const TrackerPass& tracker = loop.tracker;
  const std::uint64_t player = loop.player_rows;
  switch (tracker.end) {
    case TrackerPass::End::kTooLong:
      lines.push_back("the tracker's song does not come back to a row within " +
                      std::to_string(kMaxTrackerRows) + " rows; the player plays " +
                      std::to_string(player) + " rows a loop");
      return;
    case TrackerPass::End::kStops:
      lines.push_back(
          "the tracker stops at order entry " + std::to_string(tracker.stop_order) + ", pattern " +
          std::to_string(tracker.stop_pattern) + ", row " + std::to_string(tracker.stop_row) +
          " (speed 0) after " + count_text(tracker.rows, "row", "rows") +
          "; the player never stops, it loops after " + count_text(player, "row", "rows"));
      return;
    case TrackerPass::End::kLoops:
      break;
  }
  if (tracker.rows != player) {
    lines.push_back(std::string("the tracker plays ") + std::to_string(tracker.rows) +
                    " rows a loop, the player " + std::to_string(player));
  }
  if (tracker.loop_order == 0 && tracker.loop_row == 0) return;
  std::string line = "the tracker loops back to order entry " + std::to_string(tracker.loop_order) +
                     ", row " + std::to_string(tracker.loop_row) +
                     "; the player loops to the start and "
                     "replays ";
  if (tracker.loop_order == 0) {
    line += "rows 0 to " + std::to_string(tracker.loop_row - 1) + " of order entry 0";
  } else if (tracker.loop_order == 1) {
    line += "order entry 0";
  } else {
    line += "order entries 0 to " + std::to_string(tracker.loop_order - 1);
  }
  lines.push_back(line + " every time");
}

// What the tracker carries into a pattern that the player's first row of it does not.
void write_carried_in(std::vector<std::string>& lines, std::uint8_t tempo,
                      const TrackerFindings& findings) {
  if (const PassFinding& cut = findings.cut_notes; cut.count > 0) {
    lines.push_back("notes the player cuts at a pattern start: " +
                    count_text(cut.count, "order entry", "order entries") + ", first at " +
                    entry_text(cut.first) + ", channel " + std::to_string(cut.first.channel) +
                    ", " + note_name(cut.first.value) +
                    ": the tracker holds it on, the player starts the pattern silent; strike "
                    "the note again on the pattern's first row (or key it off before, if "
                    "silence was meant)");
  }
  if (const PassFinding& reset = findings.reset_speeds; reset.count > 0) {
    lines.push_back("speeds the player resets at a pattern start: " +
                    count_text(reset.count, "order entry", "order entries") + ", first at " +
                    entry_text(reset.first) + ": the tracker plays speed " +
                    std::to_string(reset.first.value) + ", the player the tempo " +
                    std::to_string(tempo) + "; set the speed on the pattern's first row (F" +
                    hex_digits(reset.first.value) + " to keep the tracker's, F" +
                    hex_digits(tempo) + " for the tempo)");
  }
  if (const PassFinding& zero = findings.zero_notes; zero.count > 0) {
    lines.push_back(
        "note 0 stored on a sounding channel: " + count_text(zero.count, "time", "times") +
        ", first at order entry " + std::to_string(zero.first.order) + ", pattern " +
        std::to_string(zero.first.pattern) + ", row " + std::to_string(zero.first.row) +
        ", channel " + std::to_string(zero.first.channel) +
        ": the player silences the channel, the tracker holds " + note_name(zero.first.value) +
        "; leave the note field empty");
  }
}

// One line for each kind of way the player plays the song otherwise than the tracker.
std::vector<std::string> played_differently(const Song& song, const SongTally& tally,
                                            const OneLoop& loop,
                                            const std::vector<std::string>& unreached) {
  std::vector<std::string> lines;
  write_pass_ends(lines, loop);
  write_carried_in(lines, song.header.tempo, loop.findings);
  for_each_effect(tally.findings.flow_effects, tally.findings.extended_flow_effects,
                  [&](const EffectKey& key, const Tally& found) {
                    lines.push_back(std::string("effect ") + effect_text(key) + ": " +
                                    count_text(found.count, "entry", "entries") + ", first at " +
                                    place_text(found.first));
                  });
  lines.insert(lines.end(), unreached.begin(), unreached.end());
  if (song.header.tempo == 0) {
    lines.push_back("the module's tempo is 0: every pattern starts at speed 0");
  }
  write_speed_zero(lines, tally.patterns);
  write_replaced_duty(lines, tally.patterns);
  std::vector<std::uint32_t> unstored;
  std::vector<std::uint32_t> without_rows;
  for (const PatternFacts& facts : tally.patterns) {
    if (!facts.stored) unstored.push_back(facts.number);
    if (facts.rows == 0) without_rows.push_back(facts.number);
  }
  if (!unstored.empty()) {
    lines.push_back(
        "patterns named by the order list but not stored in the module: " + ranges_text(unstored) +
        " (each plays as " + std::to_string(xm::kUnstoredPatternRows) + " silent rows)");
  }
  if (song.header.song_length == 0) {
    lines.push_back(
        "the song length is 0: the sequence is empty; the tracker plays the order "
        "table's first entry");
  }
  if (!without_rows.empty()) {
    lines.push_back("patterns with no rows (the tracker plays " +
                    std::to_string(xm::kUnstoredPatternRows) +
                    " empty rows, the player none; their blocks have no duty line): " +
                    ranges_text(without_rows));
  }
  if (song.header.song_length > xm::kOrderablePatterns) {
    lines.push_back("song length " + std::to_string(song.header.song_length) +
                    ": FastTracker 2 loads no more than 256 order entries");
  }
  std::vector<std::uint32_t> tall;
  for (const PatternFacts& facts : tally.patterns) {
    if (facts.rows > 256) tall.push_back(facts.number);
  }
  if (!tall.empty()) {
    lines.push_back("patterns over 256 rows, which FastTracker 2 does not load as they are: " +
                    ranges_text(tall));
  }
  return lines;
}

// The report's first line: whether the player plays the song as the tracker does.
void write_verdict(TextBuffer& out, std::size_t ways) {
  out << "verdict:         ";
  if (ways == 0) {
    out << "the player plays this song as the tracker does\n";
  } else {
    out << "the player plays this song otherwise than the tracker, in "
        << count_text(ways, "way", "ways") << " (the last list)\n";
  }
}

// The bytes of music.asm that the rows of pattern `number` within `ranges` take: each row's word
// and the values after it.
std::uint64_t bytes_of_rows(ModuleReader& reader, const Song& song, std::uint32_t number,
                            const std::vector<RowRange>& ranges) {
  PatternRows rows(reader, number, song.directory.location(number), song.header.tempo);
  if (!rows.readable()) return 0;
  RowState before = rows.initial_state();
  std::uint64_t bytes = 0;
  std::uint32_t row = 0;
  for (const RowRange& range : ranges) {
    for (; row <= range.last; ++row) {
      RowState after = before;
      if (!rows.decode_row(row, after)) return bytes;
      if (row >= range.first) bytes += row_bytes(row_flags(row, changed_channels(before, after)));
      before = after;
    }
  }
  return bytes;
}

// The rows of [0, `rows`) outside `played`.
std::vector<RowRange> rows_outside(const std::vector<RowRange>& played, std::uint32_t rows) {
  std::vector<RowRange> outside;
  std::uint32_t next = 0;
  for (const RowRange& range : played) {
    if (range.first >= rows) break;
    if (range.first > next) outside.push_back(RowRange{next, range.first - 1});
    next = range.last + 1;
  }
  if (next < rows) outside.push_back(RowRange{next, rows - 1});
  return outside;
}

// The order entries and rows that the player plays and the tracker never reaches, with what
// they cost.
std::vector<std::string> unreached_lines(ModuleReader& reader, const Song& song,
                                         const SongTally& tally, const TrackerFindings& findings) {
  std::vector<std::string> lines;
  const std::vector<std::uint8_t>& orders = song.orders.entries();
  std::array<bool, xm::kOrderablePatterns> reached{};
  std::uint64_t entries = 0;
  std::uint32_t first_entry = 0;
  std::uint64_t entry_bytes = 0;
  for (std::uint32_t k = 0; k < orders.size(); ++k) {
    if (findings.entered[k]) {
      reached[orders[k]] = true;
    } else if (entries++ == 0) {
      first_entry = k;
    }
  }
  entry_bytes = entries * (sequence_bytes(1) - sequence_bytes(0));
  for (const PatternFacts& facts : tally.patterns) {
    if (!reached[facts.number]) entry_bytes += facts.bytes;
  }
  if (entries > 0) {
    lines.push_back("order entries the tracker never plays: " + std::to_string(entries) +
                    ", first at order entry " + std::to_string(first_entry) + " (pattern " +
                    std::to_string(orders[first_entry]) + "); they cost " +
                    std::to_string(entry_bytes) + " bytes of music.asm");
  }
  std::uint64_t skipped = 0;
  std::uint64_t skipped_bytes = 0;
  std::uint32_t first_pattern = 0;
  std::uint32_t first_row = 0;
  for (const PatternFacts& facts : tally.patterns) {
    if (!reached[facts.number]) continue;
    const std::vector<RowRange> outside =
        rows_outside(findings.played[facts.number], facts.rows_played());
    if (outside.empty()) continue;
    if (skipped == 0) {
      first_pattern = facts.number;
      first_row = outside.front().first;
    }
    for (const RowRange& range : outside) skipped += range.last - range.first + 1;
    skipped_bytes += bytes_of_rows(reader, song, facts.number, outside);
  }
  if (skipped > 0) {
    lines.push_back(
        "rows the tracker never reaches (after a pattern break, a position jump or "
        "a loop): " +
        count_text(skipped, "row", "rows") + ", first at pattern " + std::to_string(first_pattern) +
        ", row " + std::to_string(first_row) + "; they cost " + std::to_string(skipped_bytes) +
        " bytes of music.asm");
  }
  return lines;
}

// Everything the report tells, for either of its forms.
struct Report {
  const Song& song;
  const SongTally& tally;
  const LaterHeaderFields& fields;
  const OneLoop& loop;
  std::uint64_t sequence_bytes = 0;
  ChannelChoice channels;
  std::vector<std::string> not_played;
  std::vector<std::string> differences;
};

void write_lines(TextBuffer& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out << line << '\n';
  if (lines.empty()) out << "nothing\n";
}

void write_text(TextBuffer& out, const Report& report) {
  const std::uint64_t patterns = report.channels.total;
  write_verdict(out, report.differences.size());
  write_summary(out, report.song, report.tally, report.fields, report.loop);
  out << "\nmusic.asm assembles to " << std::to_string(report.sequence_bytes + patterns)
      << " bytes (sequence " << std::to_string(report.sequence_bytes) << ", patterns "
      << std::to_string(patterns) << ")\n";
  write_channel_costs(out, report.channels);
  out << '\n';
  write_table(out, report.tally.patterns);
  out << "\nWhat the player will not play:\n";
  write_lines(out, report.not_played);
  out << "\nWhat will play differently from the tracker:\n";
  write_lines(out, report.differences);
}

void write_json_song(JsonWriter& json, const Report& report) {
  const Song& song = report.song;
  json.key("song").open('{');
  json.key("length").number(song.header.song_length);
  json.key("patterns_stored").number(song.header.pattern_count);
  json.key("patterns_used").number(report.tally.patterns.size());
  json.key("patterns_unused").numbers(unused_patterns(song));
  json.key("tempo").number(song.header.tempo);
  json.key("bpm");
  report.fields.bpm ? json.number(*report.fields.bpm) : json.null();
  json.key("instruments").number(report.fields.instruments);
  json.key("restart").number(report.fields.restart);
  json.key("orders").numbers(song.orders.entries());
  json.close('}');
}

void write_json_loop(JsonWriter& json, const Report& report) {
  const TrackerPass& tracker = report.loop.tracker;
  json.key("one_loop").open('{');
  json.key("tracker_end")
      .string(tracker.end == TrackerPass::End::kLoops   ? "loops"
              : tracker.end == TrackerPass::End::kStops ? "stops"
                                                        : "too long");
  json.key("tracker_rows").number(tracker.rows);
  json.key("tracker_seconds");
  tracker.seconds ? json.real(*tracker.seconds) : json.null();
  json.key("tracker_visits").number(tracker.visits);
  json.key("loops_to");
  if (tracker.end == TrackerPass::End::kLoops) {
    json.open('{').key("order").number(tracker.loop_order).key("row").number(tracker.loop_row);
    json.close('}');
  } else {
    json.null();
  }
  json.key("stops_at");
  if (tracker.end == TrackerPass::End::kStops) {
    json.open('{').key("order").number(tracker.stop_order);
    json.key("pattern").number(tracker.stop_pattern).key("row").number(tracker.stop_row);
    json.close('}');
  } else {
    json.null();
  }
  json.key("player_rows").number(report.loop.player_rows);
  json.close('}');
  const std::vector<PathStep>& path = report.loop.findings.path;
  json.key("tracker_path").open('{').key("steps").open('[');
  for (const PathStep& step : path) {
    json.open('{').key("order").number(step.order).key("from_row").number(step.first_row);
    json.key("to_row").number(step.last_row).close('}');
  }
  json.close(']').key("complete").boolean(path.size() == tracker.visits).close('}');
}

void write_json_order(JsonWriter& json, std::string_view name, const ChannelChoice& choice,
                      std::size_t k, bool with_changes) {
  json.key(name).open('{').key("order").numbers(channel_orders()[k]);
  json.key("saves").number(choice.total - choice.bytes[k]);
  if (with_changes) {
    json.key("duties_changed").number(choice.duties_changed);
    json.key("speeds_changed").number(choice.speeds_changed);
  }
  json.close('}');
}

void write_json_size(JsonWriter& json, const Report& report) {
  const ChannelChoice& choice = report.channels;
  json.key("size").open('{');
  json.key("bytes").number(report.sequence_bytes + choice.total);
  json.key("sequence").number(report.sequence_bytes);
  json.key("patterns").number(choice.total);
  json.key("parts").open('{').key("channels").numbers(choice.costs);
  json.key("row_words").number(choice.row_words).key("first_rows").number(choice.first_rows);
  json.key("duty_bytes").number(choice.duty_bytes).key("end_words").number(choice.end_words);
  json.close('}');
  if (choice.any_change() && choice.best_keeping != 0) {
    write_json_order(json, "channel_order", choice, choice.best_keeping, false);
  } else {
    json.key("channel_order").null();
  }
  if (choice.any_change() && choice.bytes[choice.best] != choice.bytes[choice.best_keeping]) {
    write_json_order(json, "cheaper_channel_order", choice, choice.best, true);
  } else {
    json.key("cheaper_channel_order").null();
  }
  json.close('}');
}

void write_json_patterns(JsonWriter& json, const std::vector<PatternFacts>& patterns) {
  json.key("patterns").open('[');
  for (const PatternFacts& facts : patterns) {
    json.open('{').key("number").number(facts.number).key("rows").number(facts.rows);
    json.key("stored").boolean(facts.stored).key("duty");
    facts.duty ? json.number(*facts.duty) : json.null();
    json.key("duty_from");
    if (facts.duty_source) {
      json.open('{').key("channel").number(facts.duty_source->channel).key("column");
      json.string(facts.duty_source->column == EntryFields::kVolume ? "volume" : "instrument");
      json.close('}');
    } else {
      json.null();
    }
    json.key("bytes").number(facts.bytes).key("speeds").open('[');
    for (std::size_t speed = 0; speed < facts.speeds.size(); ++speed) {
      if (facts.speeds[speed]) json.number(speed);
    }
    json.close(']');
    const std::uint64_t with_rows = facts.duty.has_value();
    json.key("parts").open('{').key("channels");
    json.numbers(value_bytes_by_channel(facts.change_masks, channel_orders()[0]));
    json.key("row_words").number(facts.rows * kRowWordBytes);
    json.key("first_row").number(with_rows * (kFirstRowBytes - kRowWordBytes));
    json.key("duty_byte").number(with_rows * kDutyBytes).key("end_word").number(kEndWordBytes);
    json.close('}').close('}');
  }
  json.close(']');
}

void write_json(TextBuffer& out, const Report& report) {
  JsonWriter json(out);
  json.open('{').key("version").number(kReportJsonVersion);
  json.key("verdict").open('{').key("as_the_tracker").boolean(report.differences.empty());
  json.key("ways").number(report.differences.size()).close('}');
  write_json_song(json, report);
  write_json_loop(json, report);
  write_json_size(json, report);
  write_json_patterns(json, report.tally.patterns);
  json.key("not_played").strings(report.not_played);
  json.key("played_differently").strings(report.differences);
  json.close('}');
  out << '\n';
}

// {"version":1,"error":"Error: ...","xm_module":true}, the error line without its line end.
void write_json_error(TextBuffer& out, std::string_view line, std::optional<bool> xm_module) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  JsonWriter json(out);
  json.open('{').key("version").number(kReportJsonVersion).key("error").string(line);
  if (xm_module) json.key("xm_module").boolean(*xm_module);
  json.close('}');
  out << '\n';
}

}  // namespace

Status write_song_report(ByteSource& module, std::uint8_t global_duty, ReportForm form,
                         TextBuffer& out) {
  ModuleReader reader(module);
  Song song;
  Status status = read_song(reader, song);
  if (!status.ok()) return status;
  SongTally tally(global_duty);
  StraightPlays straight_plays;
  SongWatchers views{&tally, &straight_plays};
  status = walk_song(reader, song, global_duty, views);
  if (!status.ok()) return status;
  const LaterHeaderFields fields = read_later_fields(reader);
  TrackerFindings findings(song.header.tempo, song.orders.entries().size());
  const OneLoop loop{follow_tracker(reader, song, fields, findings, &straight_plays), findings,
                     player_rows(song, tally)};
  // Where the pass was cut short, what it did not reach is unknown.
  const std::vector<std::string> unreached = loop.tracker.end == TrackerPass::End::kTooLong
                                                 ? std::vector<std::string>{}
                                                 : unreached_lines(reader, song, tally, findings);

  const std::uint64_t sequence = sequence_bytes(song.orders.entries().size());
  std::uint64_t patterns = 0;
  for (const PatternFacts& facts : tally.patterns) patterns += facts.bytes;
  const Report report{song,
                      tally,
                      fields,
                      loop,
                      sequence,
                      choose_channels(tally.findings, tally.patterns, patterns),
                      not_played_lines(tally.findings),
                      played_differently(song, tally, loop, unreached)};
  if (form == ReportForm::kJson) {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
  return Status();
}

void write_report_failure(std::string_view line, ReportForm form, TextBuffer& out) {
  if (form == ReportForm::kJson) {
    write_json_error(out, line, std::nullopt);
  } else {
    out << line;
  }
}

void write_report_fault(const Status& status, ByteSource& module, std::string_view name,
                        ReportForm form, TextBuffer& out) {
  ModuleReader reader(module);
  const bool xm = has_xm_signature(reader);
  // The converter's message names music.xm, and a file that is no module an obsolete version.
  const Status told = fault_of_named_module(reader, status, name);
  if (form == ReportForm::kJson) {
    write_json_error(out, told.line(), xm);
  } else {
    out << told.line();
  }
}

}  // namespace xm2t
