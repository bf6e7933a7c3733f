#include "song_timeline.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "output/note_table.h"

namespace xmfixture {
namespace {

// Adds `ticks` of `notes` and `duty`, merged into the stretch before when nothing is new.
void hear(Timeline& timeline, const std::array<std::uint8_t, 4>& notes, std::uint8_t duty,
          std::uint64_t ticks) {
  if (ticks == 0) return;
  if (!timeline.empty() && timeline.back().notes == notes && timeline.back().duty == duty) {
    timeline.back().ticks += ticks;
    return;
  }
  timeline.push_back(Stretch{notes, duty, ticks});
}

// The first `ticks` ticks of `timeline`.
Timeline cut_to(Timeline timeline, std::uint64_t ticks) {
  std::uint64_t kept = 0;
  for (std::size_t k = 0; k < timeline.size(); ++k) {
    if (kept + timeline[k].ticks >= ticks) {
      timeline[k].ticks = ticks - kept;
      timeline.resize(timeline[k].ticks == 0 ? k : k + 1);
      return timeline;
    }
    kept += timeline[k].ticks;
  }
  return timeline;
}

Timeline player_timeline_once(std::string_view asm_text);

struct Entry {
  bool has_note = false;
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

// Of an instrument, what decides whether a note is heard: each note's sample, by its volume and
// whether it holds data (a sample the instrument lacks has neither), and whether a key off fades
// (a volume envelope) or silences.
struct Instrument {
  std::array<unsigned, 96> volume{};
  std::array<bool, 96> has_data{};
  bool fades = false;
};
using Row = std::array<Entry, 4>;

struct Pattern {
  std::vector<Row> rows;
  std::uint8_t duty = 0;  // 0: none
};

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> at(std::uint64_t offset, unsigned width) const {
    if (offset + width > bytes_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{bytes_[offset + i]} << (8 * i);
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A pattern's rows as the tracker reads them: the entries after its packed data are empty, and a
// stored pattern without rows is 64 empty ones. None when an entry is cut short or holds a note
// above key off, which the converter refuses.
std::optional<Pattern> read_pattern(const Bytes& bytes, std::uint64_t data, unsigned rows,
                                    std::uint64_t packed) {
  Pattern pattern;
  std::uint64_t at = data;
  const std::uint64_t end = data + packed;
  auto take = [&]() -> std::optional<std::uint8_t> {
    const auto value = at < end ? bytes.at(at++, 1) : std::nullopt;
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
  };
  for (unsigned r = 0; r < rows; ++r) {
    Row row;
    for (unsigned c = 0; c < 4 && at < end; ++c) {
      const auto first = take();
      if (!first) return std::nullopt;
      std::array<std::optional<std::uint8_t>, 5> fields;
      if (*first & 0x80) {
        for (unsigned f = 0; f < 5; ++f) {
          if (!((*first >> f) & 1)) continue;
          fields[f] = take();
          if (!fields[f]) return std::nullopt;
        }
      } else {
        fields[0] = *first;
        for (unsigned f = 1; f < 5; ++f) {
          fields[f] = take();
          if (!fields[f]) return std::nullopt;
        }
      }
      if (fields[0].value_or(0) > 97) return std::nullopt;
      row[c] = Entry{fields[0].has_value(), fields[0].value_or(0), fields[1].value_or(0),
                     fields[2].value_or(0), fields[3].value_or(0), fields[4].value_or(0)};
      // The converter's duty: the last entry of the first row that carries the byte.
      const bool in_full = !(*first & 0x80);
      if (r == 0 && (in_full || fields[2])) pattern.duty = in_full ? *fields[1] : *fields[2];
    }
    pattern.rows.push_back(row);
  }
  if (pattern.rows.empty()) pattern.rows.resize(64);
  return pattern;
}

struct Module {
  std::vector<std::uint8_t> orders;
  unsigned restart = 0;
  std::uint16_t tempo = 0;
  std::optional<unsigned> bpm;                          // none where the header ends before it
  std::map<unsigned, std::optional<Pattern>> patterns;  // the stored ones; none: unreadable
  unsigned instrument_count = 0;
  std::vector<Instrument> instruments;  // as far as the file holds them whole
};

// The instruments from `at` on, each a size, a name, a sample count and, with samples, a keymap
// (offset 33) and the volume envelope's flags (233), then the sample headers (length at 0, volume
// at 12), then the samples' data.
void read_instruments(const Bytes& bytes, std::uint64_t at, Module& module) {
  for (unsigned i = 0; i < std::min(module.instrument_count, 128u); ++i) {
    const auto size = bytes.at(at, 4);
    const auto samples = bytes.at(at + 27, 2);
    if (!size || !samples || *samples > 16) return;
    Instrument instrument;
    if (*samples == 0) {
      module.instruments.push_back(instrument);
      at += *size;
      continue;
    }
    const auto header_size = bytes.at(at + 29, 4);
    const auto flags = bytes.at(at + 233, 1);
    if (!header_size || (*size >= 234 && !flags)) return;
    instrument.fades = *size >= 234 && (*flags & 1) != 0;
    std::vector<std::pair<unsigned, bool>> samples_of;
    std::uint64_t next = at + *size;
    std::uint64_t data = 0;
    for (unsigned k = 0; k < *samples; ++k, next += *header_size) {
      const auto length = bytes.at(next, 4);
      const auto volume = bytes.at(next + 12, 1);
      if (!length || !volume) return;
      samples_of.emplace_back(std::min(*volume, 64u), *length != 0);
      data += *length;
    }
    for (unsigned n = 0; n < 96; ++n) {
      const auto sample = *size >= 234 ? bytes.at(at + 33 + n, 1) : std::optional<std::uint32_t>(0);
      if (!sample) return;
      if (*sample < samples_of.size()) {
        std::tie(instrument.volume[n], instrument.has_data[n]) = samples_of[*sample];
      }
    }
    module.instruments.push_back(instrument);
    at = next + data;
  }
}

std::optional<Module> read_module(std::span<const std::uint8_t> raw) {
  const Bytes bytes(raw);
  const auto header_size = bytes.at(60, 4);
  const auto length = bytes.at(64, 2);
  const auto restart = bytes.at(66, 2);
  const auto count = bytes.at(70, 2);
  const auto tempo = bytes.at(76, 2);
  if (!header_size || !length || !restart || !count || !tempo) return std::nullopt;
  Module module;
  module.tempo = static_cast<std::uint16_t>(*tempo);  // all 16 bits, as libopenmpt reads them
  module.bpm = bytes.at(78, 2);
  for (unsigned k = 0; k < std::max(*length, 1u); ++k) {
    const auto entry = bytes.at(80 + k, 1);
    module.orders.push_back(
        entry && (k < *length || *header_size > 20) ? static_cast<std::uint8_t>(*entry) : 0);
  }
  module.restart = *restart < module.orders.size() ? *restart : 0;
  std::uint64_t at = 60 + std::uint64_t{*header_size};
  for (unsigned p = 0; p < *count; ++p) {
    const auto header_length = bytes.at(at, 4);
    const auto rows = bytes.at(at + 5, 2);
    const auto packed = bytes.at(at + 7, 2);
    if (!header_length || !rows || !packed) return std::nullopt;
    const std::uint64_t data = at + std::max<std::uint32_t>(*header_length, 9);
    if (p < 256) {
      module.patterns[p] = read_pattern(bytes, data, *rows, *packed);
    }
    at = data + *packed;
  }
  module.instrument_count = bytes.at(72, 2).value_or(0);
  read_instruments(bytes, at, module);
  return module;
}

// FastTracker 2's way through the song, row by row.
class Tracker {
 public:
  Tracker(const Module& module, std::uint8_t global_duty)
      : module_(module), global_duty_(global_duty), speed_(module.tempo), bpm_(module.bpm) {}

  // From now on each row played is added to `rows` (which must outlive the tracker), and play()
  // goes on, however often the song comes back, until it holds `limit` rows or a speed 0 stops it.
  void record_rows(std::vector<ModelRow>& rows, std::uint64_t limit) {
    rows_ = &rows;
    row_record_limit_ = limit;
  }

  std::optional<Timeline> play(std::optional<std::uint64_t> ticks) {
    using Start = std::tuple<unsigned, unsigned, std::array<unsigned, 4>, std::array<unsigned, 4>>;
    std::set<Start> seen;
    unsigned order = 0;
    unsigned row = 0;
    constexpr std::uint64_t kRowLimit = std::uint64_t{1} << 22;
    std::uint64_t rows_played = 0;
    std::uint64_t heard = 0;
    const auto goes_on = [&] {
      if (rows_) return rows_->size() < row_record_limit_;
      if (ticks) return heard < *ticks;
      return seen.insert(Start{order, row, loop_row_, loop_left_}).second;
    };
    while (goes_on()) {
      const Pattern& pattern = pattern_at(order);
      const std::uint8_t duty = pattern.duty != 0 ? pattern.duty : global_duty_;
      unsigned break_to = 0;
      for (;;) {
        bool leave = false;
        bool loop_back = false;
        bool stop = false;
        std::optional<unsigned> jump;
        unsigned delay = 0;
        for (unsigned c = 0; c < 4; ++c) {
          const Entry& entry = pattern.rows[row][c];
          const unsigned param = entry.param;
          // ED with a tick on a note (or key off), ECx and Kxx wait for their tick of the row.
          // The entry's note waits only for a note delay; a cut or a key off comes after it.
          const bool delayed = entry.effect == 0x0E && param >> 4 == 0xD && (param & 15) != 0 &&
                               entry.has_note && entry.note != 0;
          const bool waits = delayed ||
                             (entry.effect == 0x0E && param >> 4 == 0xC && (param & 15) != 0) ||
                             (entry.effect == 0x14 && param != 0);
          event_at_[c] = waits ? (entry.effect == 0x14 ? param : param & 15) : 0;
          if (!delayed) strike(c, entry);
          if (entry.effect == 0x0C) volume_[c] = std::min(param, 64u);
          if (entry.effect == 0x0E && param == 0xC0) volume_[c] = 0;
          if (entry.effect == 0x14 && param == 0) key_off(c);
          if (entry.effect == 0x0B) {
            jump = param;
            leave = true;
            break_to = 0;
          } else if (entry.effect == 0x0D) {
            leave = true;
            const unsigned decimal = (param >> 4) * 10 + (param & 15);
            break_to = decimal <= 63 ? decimal : 0;
          } else if (entry.effect == 0x0E && param >> 4 == 6) {
            if ((param & 15) == 0) {
              loop_row_[c] = row;
            } else if (loop_left_[c] == 0 || --loop_left_[c] != 0) {
              if (loop_left_[c] == 0) loop_left_[c] = param & 15;
              break_to = loop_row_[c];
              loop_back = true;
            }
          } else if (entry.effect == 0x0E && param >> 4 == 0xE) {
            delay = param & 15;
          } else if (entry.effect == 0x0F && param == 0) {
            stop = true;
          } else if (entry.effect == 0x0F && param < 0x20) {
            // A later channel's speed overrides an earlier speed 0 of the same row.
            speed_ = static_cast<std::uint16_t>(param);
            stop = false;
          } else if (entry.effect == 0x0F) {
            bpm_ = param;
          }
        }
        if (unreadable_) return std::nullopt;
        if (rows_) {
          rows_->push_back(ModelRow{order, row, stop ? 0 : std::uint64_t{speed_} * (1 + delay),
                                    bpm_.value_or(0), stop});
        }
        if (stop || ++rows_played > kRowLimit) return timeline_;
        if (rows_ && rows_->size() >= row_record_limit_) return timeline_;
        // At or past the row's speed the tick never comes, nor what waits for it.
        for (unsigned c = 0; c < 4; ++c) {
          if (event_at_[c] >= speed_) event_at_[c] = 0;
        }
        hear_row(pattern.rows[row], duty, std::uint64_t{speed_} * (1 + delay));
        event_at_.fill(0);
        heard += std::uint64_t{speed_} * (1 + delay);
        if (ticks && heard >= *ticks) return cut_to(timeline_, *ticks);
        // Delayed, a loop's repeats take the place of its first row: on from the row after it.
        const unsigned next = loop_back ? break_to + (delay > 0 ? 1 : 0) : row + 1;
        if (next < pattern.rows.size() && !leave) {
          row = next;
          continue;
        }
        order = jump.value_or(order + 1);
        if (order >= module_.orders.size()) order = module_.restart;
        row = break_to < pattern_at(order).rows.size() ? break_to : 0;
        break;
      }
    }
    return timeline_;
  }

 private:
  // A row's ticks: an arpeggio (effect 0 with a parameter) on a sounding channel turns between
  // the note and the notes x and y semitones up, by the ticks left in the row (or in each of a
  // pattern delay's repeats): tick 0 the note; 16 left the note, more than 16 left +y, fewer by
  // what is left mod 3, 0 the note, 1 +x, 2 +y. Past note 96 the note stays.
  void hear_row(const Row& row, std::uint8_t duty, std::uint64_t ticks) {
    bool changes = false;
    for (unsigned c = 0; c < 4; ++c) {
      changes |= (row[c].effect == 0 && row[c].param != 0 && notes_[c] != 0) || event_at_[c] != 0;
    }
    if (!changes || speed_ == 0) {
      hear(timeline_, heard(), duty, ticks);
      return;
    }
    for (std::uint64_t tick = 0; tick < ticks; ++tick) {
      for (unsigned c = 0; c < 4; ++c) {
        if (event_at_[c] == 0 || tick != event_at_[c]) continue;
        if (row[c].effect == 0x14) {
          key_off(c);
        } else if (row[c].param >> 4 == 0xC) {
          volume_[c] = 0;
        } else {
          strike(c, row[c]);
        }
      }
      std::array<std::uint8_t, 4> notes = heard();
      const unsigned left = speed_ - static_cast<unsigned>(tick % speed_);
      for (unsigned c = 0; c < 4; ++c) {
        const unsigned x = row[c].param >> 4;
        const unsigned y = row[c].param & 15;
        if (row[c].effect != 0 || row[c].param == 0 || left == speed_) continue;
        const unsigned up = left > 16 ? y : left == 16 ? 0 : std::array{0u, x, y}[left % 3];
        if (notes[c] != 0 && notes[c] + up <= 96)
          notes[c] = static_cast<std::uint8_t>(notes[c] + up);
      }
      hear(timeline_, notes, duty, 1);
    }
  }

  // A note, an instrument and the volume column. A note plays the sample its instrument (the one
  // named, else the channel's) has for it; an instrument the module has gives the channel the
  // volume of the sample last struck and ends a key off; a note alone keeps both. Where no such
  // instrument has played on the channel, a key off only ends the note.
  void strike(unsigned c, const Entry& entry) {
    const bool named = entry.instrument >= 1 && entry.instrument <= module_.instrument_count;
    if (named) {
      static const Instrument plain = [] {
        Instrument every_note_heard;
        every_note_heard.volume.fill(64);
        every_note_heard.has_data.fill(true);
        return every_note_heard;
      }();
      const unsigned i = entry.instrument - 1u;
      instrument_[c] = i < module_.instruments.size() ? &module_.instruments[i] : &plain;
    }
    if (entry.has_note && entry.note >= 1 && entry.note <= 96) {
      notes_[c] = entry.note;
      if (instrument_[c] != nullptr) {
        sample_[c] = instrument_[c]->volume[entry.note - 1u];
        sample_data_[c] = instrument_[c]->has_data[entry.note - 1u];
      }
    }
    if (named) {
      volume_[c] = sample_[c];
      faded_[c] = false;
    }
    if (entry.has_note && entry.note == 97) key_off(c);
    if (entry.volume >= 0x10 && entry.volume <= 0x50) volume_[c] = entry.volume - 0x10u;
  }

  void key_off(unsigned c) {
    if (instrument_[c] == nullptr) {
      notes_[c] = 0;
    } else if (instrument_[c]->fades) {
      faded_[c] = true;
    } else {
      volume_[c] = 0;
    }
  }

  std::array<std::uint8_t, 4> heard() const {
    std::array<std::uint8_t, 4> notes{};
    for (unsigned c = 0; c < 4; ++c) {
      notes[c] = volume_[c] > 0 && !faded_[c] && sample_data_[c] ? notes_[c] : 0;
    }
    return notes;
  }

  const Pattern& pattern_at(unsigned order) const {
    const auto found = module_.patterns.find(module_.orders[order]);
    if (found == module_.patterns.end()) return empty_;
    if (!found->second) {
      unreadable_ = true;
      return empty_;
    }
    return *found->second;
  }

  const Module& module_;
  std::uint8_t global_duty_;
  Pattern empty_{std::vector<Row>(64), 0};
  mutable bool unreadable_ = false;
  std::uint16_t speed_;
  std::optional<unsigned> bpm_;
  std::vector<ModelRow>* rows_ = nullptr;
  std::uint64_t row_record_limit_ = 0;
  std::array<std::uint8_t, 4> notes_{};  // the pitch, which a key off leaves
  std::array<unsigned, 4> volume_{64, 64, 64, 64};
  std::array<bool, 4> faded_{};                     // keyed off on an instrument that fades
  std::array<unsigned, 4> sample_{64, 64, 64, 64};  // the volume of the sample last struck
  std::array<bool, 4> sample_data_{true, true, true, true};  // and whether it holds data
  std::array<const Instrument*, 4> instrument_{};
  std::array<unsigned, 4> event_at_{};  // the tick a note delay, a cut or a Kxx waits for
  std::array<unsigned, 4> loop_row_{};
  std::array<unsigned, 4> loop_left_{};
  Timeline timeline_;
};

std::uint8_t note_of_value(unsigned value) {
  const auto found = std::find(xm2t::note_counters.begin(), xm2t::note_counters.end(), value);
  return found == xm2t::note_counters.end()
             ? 0xFF
             : static_cast<std::uint8_t>(found - xm2t::note_counters.begin());
}

// The numbers of a "dw" or "db" line: "#640,#0,#c00" and the like.
std::vector<unsigned> numbers_of(std::string_view line) {
  std::vector<unsigned> numbers;
  for (std::size_t at = line.find('#'); at != std::string_view::npos; at = line.find('#', at)) {
    ++at;
    unsigned value = 0;
    while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at]))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[at++])));
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    numbers.push_back(value);
  }
  return numbers;
}

}  // namespace

std::optional<Timeline> tracker_timeline(std::span<const std::uint8_t> module,
                                         std::uint8_t global_duty,
                                         std::optional<std::uint64_t> ticks) {
  const std::optional<Module> read = read_module(module);
  if (!read) return std::nullopt;
  return Tracker(*read, global_duty).play(ticks);
}

std::optional<std::vector<ModelRow>> tracker_rows(std::span<const std::uint8_t> module,
                                                  std::uint64_t limit) {
  const std::optional<Module> read = read_module(module);
  if (!read) return std::nullopt;
  std::vector<ModelRow> rows;
  Tracker tracker(*read, 0x20);
  tracker.record_rows(rows, limit);
  if (!tracker.play(std::nullopt)) return std::nullopt;
  return rows;
}

namespace {

bool alike(const ModelRow& a, const ModelRow& b, bool with_time) {
  return a.order == b.order && a.row == b.row && a.stops == b.stops &&
         (!with_time || (a.ticks == b.ticks && a.bpm == b.bpm));
}

// The shortest period of `rows`, by the prefix function: rows[k] alike rows[k + period] throughout.
std::size_t shortest_period(std::span<const ModelRow> rows, bool with_time) {
  std::vector<std::size_t> border(rows.size(), 0);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    std::size_t length = border[k - 1];
    while (length > 0 && !alike(rows[k], rows[length], with_time)) length = border[length - 1];
    if (alike(rows[k], rows[length], with_time)) ++length;
    border[k] = length;
  }
  return rows.empty() ? 0 : rows.size() - border.back();
}

std::optional<double> seconds_of(std::span<const ModelRow> rows) {
  double seconds = 0;
  for (const ModelRow& row : rows) {
    if (row.ticks == 0) continue;
    if (row.bpm == 0) return std::nullopt;
    seconds += static_cast<double>(row.ticks) * 2.5 / row.bpm;
  }
  return seconds;
}

}  // namespace

ModelPass shortest_pass(const std::vector<ModelRow>& rows, bool with_time) {
  ModelPass pass;
  if (!rows.empty() && rows.back().stops) {
    pass.end = ModelPass::End::kStops;
    pass.rows = rows.size();
    pass.seconds = seconds_of(rows);
    return pass;
  }
  // The loop's length is the period of the rows' second half, if that half holds it twice.
  const std::span<const ModelRow> tail = std::span(rows).subspan(rows.size() / 2);
  const std::size_t period = shortest_period(tail, with_time);
  if (period == 0 || 2 * period > tail.size()) return pass;
  std::size_t start = rows.size() - period;
  while (start > 0 && alike(rows[start - 1], rows[start - 1 + period], with_time)) --start;
  pass.end = ModelPass::End::kLoops;
  pass.rows = start + period;
  pass.loop_start = start;
  pass.seconds = seconds_of(std::span(rows).first(pass.rows));
  return pass;
}

std::uint64_t ticks_of(const Timeline& timeline) {
  std::uint64_t ticks = 0;
  for (const Stretch& stretch : timeline) ticks += stretch.ticks;
  return ticks;
}

Timeline player_timeline(std::string_view asm_text, std::optional<std::uint64_t> ticks) {
  const Timeline once = player_timeline_once(asm_text);
  const std::uint64_t loop = ticks_of(once);
  if (!ticks || loop == 0) return once;
  Timeline looped;
  for (std::uint64_t heard = 0; heard < *ticks; heard += loop) {
    for (const Stretch& stretch : once) hear(looped, stretch.notes, stretch.duty, stretch.ticks);
  }
  return cut_to(looped, *ticks);
}

std::string prepared_heard_apart(std::span<const std::uint8_t> module, std::uint8_t global_duty,
                                 std::string_view asm_text,
                                 const std::array<unsigned, 4>& channel_order,
                                 bool loops_as_the_player) {
  const std::optional<Timeline> pass = tracker_timeline(module, global_duty);
  if (!pass) return "the tracker model cannot read the module";
  const std::uint64_t loop = ticks_of(player_timeline(asm_text));
  const std::uint64_t ticks = loops_as_the_player ? 2 * std::max(loop, ticks_of(*pass)) : loop;
  const std::optional<Timeline> tracker = tracker_timeline(module, global_duty, ticks);
  return timeline_difference(in_channel_order(tracker.value_or(Timeline{}), channel_order),
                             player_timeline(asm_text, ticks));
}

namespace {

Timeline player_timeline_once(std::string_view asm_text) {
  std::vector<std::string> sequence;
  std::map<std::string, std::vector<std::string_view>> blocks;
  std::string label;
  std::istringstream lines{std::string(asm_text)};
  std::vector<std::string> kept;
  for (std::string line; std::getline(lines, line);) kept.push_back(line);
  for (const std::string& line : kept) {
    if (line.rfind("\tdw ptn", 0) == 0) {
      sequence.push_back(line.substr(4));
    } else if (line.rfind("ptn", 0) == 0) {
      label = line;
    } else if (!label.empty() && line.size() > 1 && line[0] == '\t') {
      blocks[label].push_back(line);
    }
  }
  Timeline timeline;
  for (const std::string& name : sequence) {
    std::array<std::uint8_t, 4> notes{};
    std::uint8_t duty = 0;
    for (const std::string_view line : blocks[name]) {
      const std::vector<unsigned> numbers = numbers_of(line);
      if (line.rfind("\tdb", 0) == 0) {
        duty = static_cast<std::uint8_t>(numbers.at(0));
        continue;
      }
      const unsigned word = numbers.at(0);
      if (word == 0) break;
      // The values follow the word from the highest channel written down to channel 1.
      for (std::size_t k = 1; k < numbers.size(); ++k) {
        notes[numbers.size() - 1 - k] = note_of_value(numbers[k]);
      }
      hear(timeline, notes, duty, word >> 8);
    }
  }
  return timeline;
}

}  // namespace

bool loops_as_the_player(const std::vector<std::string>& warnings) {
  return std::none_of(warnings.begin(), warnings.end(), [](const std::string& warning) {
    return warning.starts_with("FastTracker 2 ");
  });
}

Timeline in_channel_order(const Timeline& timeline, const std::array<unsigned, 4>& order) {
  Timeline reordered;
  for (const Stretch& stretch : timeline) {
    std::array<std::uint8_t, 4> notes{};
    for (unsigned k = 0; k < 4; ++k) notes[k] = stretch.notes[order[k] - 1];
    hear(reordered, notes, stretch.duty, stretch.ticks);
  }
  return reordered;
}

std::string timeline_difference(const Timeline& expected, const Timeline& actual) {
  std::uint64_t tick = 0;
  for (std::size_t k = 0; k < std::max(expected.size(), actual.size()); ++k) {
    if (k < expected.size() && k < actual.size() && expected[k] == actual[k]) {
      tick += expected[k].ticks;
      continue;
    }
    auto show = [](const Timeline& timeline, std::size_t at) {
      if (at >= timeline.size()) return std::string("the end");
      const Stretch& s = timeline[at];
      return "notes " + std::to_string(s.notes[0]) + "," + std::to_string(s.notes[1]) + "," +
             std::to_string(s.notes[2]) + "," + std::to_string(s.notes[3]) + " duty " +
             std::to_string(s.duty) + " for " + std::to_string(s.ticks) + " ticks";
    };
    return "stretch " + std::to_string(k) + " at tick " + std::to_string(tick) + ": expected " +
           show(expected, k) + ", got " + show(actual, k) + " (" + std::to_string(expected.size()) +
           " against " + std::to_string(actual.size()) + " stretches)";
  }
  return {};
}

}  // namespace xmfixture
