#include "prepare/prepared_module.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "output/song_size.h"

namespace xm2t {
namespace {

// The player takes a row's speed from five bits; a tracker loads 256 patterns of at most 256
// rows, and 256 order entries.
constexpr std::size_t kMaxPatternRows = 256;
constexpr std::uint64_t kMaxSpeed = xm::kSpeedParamLimit - 1;
constexpr std::size_t kMaxPatterns = xm::kOrderablePatterns;
constexpr std::size_t kMaxOrders = 256;
constexpr std::uint8_t kDefaultTempo = 6;
constexpr std::uint16_t kDefaultBpm = 125;

// One channel's entry of the prepared module; 0 in a field leaves it out.
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;

  bool operator==(const Cell&) const = default;
  bool effect_free() const { return effect == 0 && param == 0; }
};
using CellRow = std::array<Cell, xm::kChannels>;
static_assert(sizeof(CellRow) == 5 * xm::kChannels);

struct PreparedPattern {
  std::uint8_t duty = 0;  // the converter's duty of the original: 0 where it takes the global one
  std::vector<CellRow> rows;

  bool operator==(const PreparedPattern&) const = default;
};

std::size_t hash_of(const PreparedPattern& pattern) {
  const std::string_view bytes(reinterpret_cast<const char*>(pattern.rows.data()),
                               pattern.rows.size() * sizeof(CellRow));
  return std::hash<std::string_view>{}(bytes) ^ pattern.duty;
}

// What the player sounds after a stored note field: a note, or silence after a key off.
std::uint8_t sounding_after(std::uint8_t note) {
  return note == xm::kKeyOff ? 0 : note;
}

// The effects that the layout itself carries out: the song flow, and the speed, which it restates
// row by row. A BPM stays, for the tracker; the player has one tempo whatever it says.
bool laid_out(const TrackerEntry& entry) {
  switch (entry.effect) {
    case xm::kPositionJumpEffect:
    case xm::kPatternBreakEffect:
      return true;
    case xm::kExtendedEffect:
      return entry.param >> 4 == xm::kPatternLoopCommand ||
             entry.param >> 4 == xm::kPatternDelayCommand;
    case xm::kSetSpeedEffect:
      return entry.param < xm::kSpeedParamLimit;
    default:
      return false;
  }
}

bool sets_bpm(const TrackerEntry& entry) {
  return entry.effect == xm::kSetSpeedEffect && entry.param >= xm::kSpeedParamLimit;
}

// "order entry 3 (pattern 5), row 12".
std::string place_text(const TrackerVisit& visit, std::uint32_t row) {
  return "order entry " + std::to_string(visit.order) + " (pattern " +
         std::to_string(visit.pattern) + "), row " + std::to_string(row);
}

// The first of something the layout meets, and how often.
struct Sighting {
  std::uint64_t times = 0;
  std::string first;

  void see(const TrackerVisit& visit, std::uint32_t row) {
    if (times++ == 0) first = place_text(visit, row);
  }
};

// Lays the tracker's pass out row by row into patterns that the player plays from their first
// row to their last, each starting from silence at the module's tempo.
class Layout final : public TrackerListener {
 public:
  Layout(std::uint8_t tempo, const std::array<std::uint8_t, kMaxPatterns>& duties,
         std::size_t order_entries)
      : tempo_(tempo), duties_(duties), order_entries_(order_entries) {}

  void begin_pass() override { *this = Layout(tempo_, duties_, order_entries_); }

  void enter(const TrackerVisit& visit) override {
    close_pattern();
    if (visits_ == 0) first_visit_ = visit;
    ++visits_;
    visit_ = visit;
    played_ = 0;
    first_of_visit_ = true;
    if (visit.order < played_orders_.size()) played_orders_[visit.order] = true;
  }

  void zero_note(const TrackerVisit&, std::uint32_t, unsigned, std::uint8_t,
                 std::uint64_t) override {}

  void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) override {
    const std::uint64_t reached = last + 1u - lowest;
    summary_.rows_cut += visit.rows - reached;
    summary_.loop_rows += played_ - reached;
  }

  void row_played(const TrackerVisit& visit, const PlayedRow& played) override {
    ++summary_.tracker_rows;
    ++played_;
    CellRow cells{};
    bool had_speed = false;
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      const TrackerEntry& entry = (*played.entries)[c];
      if (sets_bpm(entry)) bpm_changes_.see(visit, played.row);
      had_speed |= entry.effect == xm::kSetSpeedEffect && !sets_bpm(entry);
      // A stored note of 0 is nothing to the tracker; the player would silence the channel.
      cells[c].note = entry.has_note && entry.note != 0 ? entry.note : 0;
      cells[c].instrument = entry.instrument;
      cells[c].volume = entry.volume;
      if (!laid_out(entry)) {
        cells[c].effect = entry.effect;
        cells[c].param = entry.param;
      }
    }
    if (played.delay > 0) ++summary_.delayed_rows;
    std::uint64_t ticks = played.ticks();
    // A row of no tick is not heard: what it starts sounds from the next row that is.
    if (ticks == 0) return;
    if (ticks > kMaxSpeed) ++summary_.rows_split;
    while (ticks > 0 && overflow_.ok()) {
      const std::uint64_t piece = std::min(ticks, kMaxSpeed);
      add_row(cells, played, static_cast<std::uint8_t>(piece), had_speed);
      cells = CellRow{};
      had_speed = true;  // the pieces after the first carry the row's own length
      ticks -= piece;
    }
  }

  // Ends the layout; a song the format cannot hold is a fault.
  Status finish() {
    close_pattern();
    if (!overflow_.ok()) return overflow_;
    if (orders_.empty()) {
      return Status::fault("Error: FastTracker 2 plays no tick of this song before it stops\n");
    }
    for (const bool played : played_orders_) summary_.orders_unreached += played ? 0u : 1u;
    for (const std::vector<std::uint32_t>& states : entry_states_) {
      summary_.patterns_by_state += states.size() > 1 ? 1u : 0u;
    }
    summary_.orders_after = static_cast<std::uint32_t>(orders_.size());
    summary_.patterns_after = static_cast<std::uint32_t>(patterns_.size());
    return Status();
  }

  const std::vector<PreparedPattern>& patterns() const { return patterns_; }
  const std::vector<std::uint8_t>& orders() const { return orders_; }
  PrepareSummary& summary() { return summary_; }
  const Sighting& bpm_changes() const { return bpm_changes_; }
  const TrackerVisit& first_visit() const { return first_visit_; }
  // The last visit entered: where a pass that loops comes back.
  const TrackerVisit& last_visit() const { return visit_; }

 private:
  void add_row(CellRow cells, const PlayedRow& played, std::uint8_t ticks, bool had_speed) {
    if (!open_ || pattern_.rows.size() == kMaxPatternRows) {
      if (open_) ++summary_.patterns_split;
      close_pattern();
      open_pattern(played.row);
      if (!overflow_.ok()) return;
    }
    // A pattern's first row states every channel, a silent one by a key off, and the speed, so
    // that a tracker playing the prepared module carries nothing into a pattern either (the
    // player takes them at no cost: its first row holds every channel and the speed anyway).
    const bool first = pattern_.rows.empty();
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      Cell& cell = cells[c];
      const std::uint8_t sounding = played.sounding[c];
      const std::uint8_t after = cell.note != 0 ? sounding_after(cell.note) : player_notes_[c];
      if (after != sounding || (first && cell.note == 0)) {
        cell.note = sounding != 0 ? sounding : xm::kKeyOff;
        if (sounding != 0) ++summary_.notes_restated;
      }
      player_notes_[c] = sounding;
    }
    if (first || ticks != player_speed_) {
      Cell* free = &cells[xm::kChannels - 1];
      for (Cell& cell : cells) {
        if (cell.effect_free()) {
          free = &cell;
          break;
        }
      }
      free->effect = xm::kSetSpeedEffect;
      free->param = ticks;
      player_speed_ = ticks;
      if (!had_speed) ++summary_.speeds_restated;
    }
    pattern_.rows.push_back(cells);
  }

  void open_pattern(std::uint32_t row) {
    if (orders_.size() == kMaxOrders) {
      overflow_ = Status::fault("Error: the prepared song needs more than " +
                                std::to_string(kMaxOrders) + " order entries, from " +
                                place_text(visit_, row) + " of the tracker's pass\n");
      return;
    }
    open_ = true;
    pattern_ = PreparedPattern{duties_[visit_.pattern], {}};
    player_notes_.fill(0);
    player_speed_ = tempo_;
  }

  void close_pattern() {
    if (!open_) return;
    open_ = false;
    const std::size_t hash = hash_of(pattern_);
    std::vector<std::uint32_t>& same_hash = by_hash_[hash];
    std::uint32_t index = 0;
    const auto found = std::find_if(same_hash.begin(), same_hash.end(),
                                    [&](std::uint32_t k) { return patterns_[k] == pattern_; });
    if (found != same_hash.end()) {
      index = *found;
    } else {
      // No more patterns than order entries, which open_pattern() bounds.
      index = static_cast<std::uint32_t>(patterns_.size());
      patterns_.push_back(std::move(pattern_));
      same_hash.push_back(index);
    }
    orders_.push_back(static_cast<std::uint8_t>(index));
    if (first_of_visit_) {
      std::vector<std::uint32_t>& states = entry_states_[visit_.pattern];
      if (std::find(states.begin(), states.end(), index) == states.end()) states.push_back(index);
      first_of_visit_ = false;
    }
  }

  std::uint8_t tempo_;
  std::array<std::uint8_t, kMaxPatterns> duties_;
  std::size_t order_entries_;
  PrepareSummary summary_;
  std::vector<bool> played_orders_ = std::vector<bool>(order_entries_, false);
  std::vector<std::vector<std::uint32_t>> entry_states_ =
      std::vector<std::vector<std::uint32_t>>(kMaxPatterns);
  std::uint64_t visits_ = 0;
  TrackerVisit first_visit_;
  TrackerVisit visit_;
  std::uint64_t played_ = 0;  // rows played in the visit
  bool first_of_visit_ = false;
  Sighting bpm_changes_;
  bool open_ = false;
  PreparedPattern pattern_;
  Sounding player_notes_{};
  std::uint8_t player_speed_ = 0;
  std::vector<PreparedPattern> patterns_;
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> by_hash_;
  std::vector<std::uint8_t> orders_;
  Status overflow_;
};

// Each pattern's duty as the converter reads it, 0 where it takes the global one, and the song's
// size, from one walk.
class DutyReader final : public SongSizeCounter {
 public:
  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override {
    number_ = number;
    SongSizeCounter::begin_pattern(number, location, stored);
  }
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override {
    if (source) duties[number_] = duty;
    SongSizeCounter::pattern_duty(duty, source);
  }

  std::array<std::uint8_t, kMaxPatterns> duties{};

 private:
  std::uint32_t number_ = 0;
};

// Where the instruments start: after the last stored pattern.
class PatternsEnd final : public LayoutListener {
 public:
  void header_read(const ModuleHeader& header) override { end = header.first_pattern_offset(); }
  void pattern_found(std::uint32_t, const PatternLocation& location) override {
    end = location.data_start + location.packed_size;
  }

  std::uint64_t end = 0;
};

// The channel order whose changes cost the fewest bytes: written channel k + 1 is the original's
// channel order[k]. A row's values are those of the highest written channel that changed and of
// every one below it.
std::array<unsigned, xm::kChannels> cheapest_order(const std::vector<PreparedPattern>& patterns) {
  std::array<std::uint64_t, 1u << xm::kChannels> rows_by_change{};
  for (const PreparedPattern& pattern : patterns) {
    Sounding notes{};
    for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
      unsigned changed = 0;
      for (unsigned c = 0; c < xm::kChannels; ++c) {
        const std::uint8_t note = pattern.rows[r].at(c).note;
        if (note == 0 || sounding_after(note) == notes[c]) continue;
        notes[c] = sounding_after(note);
        changed |= 1u << c;
      }
      if (r > 0) ++rows_by_change[changed];
    }
  }
  std::array<unsigned, xm::kChannels> order{1, 2, 3, 4};
  std::array<unsigned, xm::kChannels> best = order;
  std::uint64_t best_cost = UINT64_MAX;
  do {
    std::uint64_t cost = 0;
    for (unsigned changed = 1; changed < rows_by_change.size(); ++changed) {
      unsigned written = 0;
      for (unsigned k = 0; k < xm::kChannels; ++k) {
        if ((changed >> (order[k] - 1)) & 1u) written = k + 1;
      }
      cost += rows_by_change[changed] * written;
    }
    if (cost < best_cost) {
      best_cost = cost;
      best = order;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFFu);
  put_u16(out, value >> 16);
}

// A packed entry; `duty` is the volume byte the converter takes as the pattern's duty, written
// even when 0, so that the global duty stands.
void put_cell(std::vector<std::uint8_t>& out, const Cell& cell, bool duty) {
  const std::uint8_t mask = static_cast<std::uint8_t>(
      xm::kMaskBit | (cell.note ? xm::kHasNote : 0) | (cell.instrument ? xm::kHasInstrument : 0) |
      (cell.volume || duty ? xm::kHasVolume : 0) | (cell.effect ? xm::kHasEffectType : 0) |
      (cell.param ? xm::kHasEffectParam : 0));
  out.push_back(mask);
  for (const std::uint8_t field : {cell.note, cell.instrument}) {
    if (field) out.push_back(field);
  }
  if (cell.volume || duty) out.push_back(cell.volume);
  for (const std::uint8_t field : {cell.effect, cell.param}) {
    if (field) out.push_back(field);
  }
}

void put_pattern(std::vector<std::uint8_t>& out, const PreparedPattern& pattern,
                 const std::array<unsigned, xm::kChannels>& order) {
  std::vector<std::uint8_t> data;
  for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
    for (unsigned k = 0; k < xm::kChannels; ++k) {
      Cell cell = pattern.rows[r][order[k] - 1];
      const bool duty = r == 0 && k + 1 == xm::kChannels;
      if (duty) cell.volume = pattern.duty;
      put_cell(data, cell, duty);
    }
  }
  put_u32(out, xm::kMinPatternHeaderLength);
  out.push_back(0);  // packing type
  put_u16(out, static_cast<std::uint32_t>(pattern.rows.size()));
  put_u16(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// The bytes at `offset` to the end of the module, as far as they can be read.
void put_rest(std::vector<std::uint8_t>& out, ModuleReader& reader, std::uint64_t offset) {
  while (offset < reader.size()) {
    std::span<const std::uint8_t> view;
    if (!reader.view_at(offset, ByteSource::kMinWindowBytes, view) || view.empty()) return;
    out.insert(out.end(), view.begin(), view.end());
    offset += view.size();
  }
}

// The original's header bytes at `offset`, zeros where it has none.
void put_original(std::vector<std::uint8_t>& out, ModuleReader& reader, std::uint64_t offset,
                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    reader.read_byte_at(offset + i, byte);
    out.push_back(byte);
  }
}

constexpr std::uint64_t kNameOffset = 17;
constexpr std::size_t kNameBytes = 20;
constexpr std::uint64_t kFlagsOffset = 74;
constexpr std::uint32_t kHeaderSize = 276;

void put_module(std::vector<std::uint8_t>& out, ModuleReader& reader, const Layout& layout,
                const LaterHeaderFields& fields, std::uint8_t tempo, std::uint64_t instruments,
                const std::array<unsigned, xm::kChannels>& order) {
  out.insert(out.end(), xm::kSignature.begin(), xm::kSignature.end());
  put_original(out, reader, kNameOffset, kNameBytes);
  out.push_back(0x1A);
  const std::string_view mark(kPreparedMark);
  out.insert(out.end(), mark.begin(), mark.end());
  out.resize(out.size() + kTrackerNameBytes - mark.size(), ' ');
  put_u16(out, 0x0104);
  put_u32(out, kHeaderSize);
  put_u16(out, static_cast<std::uint32_t>(layout.orders().size()));
  put_u16(out, 0);  // restart: the player always goes back to the start
  put_u16(out, xm::kChannels);
  put_u16(out, static_cast<std::uint32_t>(layout.patterns().size()));
  put_u16(out, fields.instruments);
  put_original(out, reader, kFlagsOffset, 2);
  put_u16(out, tempo);
  put_u16(out, fields.bpm.value_or(kDefaultBpm));
  std::array<std::uint8_t, kMaxOrders> table{};
  std::copy(layout.orders().begin(), layout.orders().end(), table.begin());
  out.insert(out.end(), table.begin(), table.end());
  for (const PreparedPattern& pattern : layout.patterns()) put_pattern(out, pattern, order);
  put_rest(out, reader, instruments);
}

// What the tracker carries into the start when it comes back (`again`) that the song's first row
// does not set anew, unlike the first time (`first`): "a note sounding on channel 2", "speed 3".
std::string carried_into_loop(const TrackerVisit& first, const TrackerVisit& again) {
  std::string channels;
  unsigned count = 0;
  bool sets_speed = false;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const TrackerEntry& entry = first.first_row[c];
    sets_speed |= entry.effect == xm::kSetSpeedEffect && entry.param < xm::kSpeedParamLimit;
    if (again.sounding[c] == first.sounding[c] || (entry.has_note && entry.note != 0)) continue;
    channels += (count++ == 0 ? "" : ", ") + std::to_string(c + 1);
  }
  std::string carried;
  if (count > 0) {
    carried =
        (count == 1 ? "a note sounding on channel " : "notes sounding on channels ") + channels;
  }
  if (again.speed != first.speed && !sets_speed) {
    carried += (carried.empty() ? "speed " : " and speed ") + std::to_string(again.speed);
  }
  return carried;
}

void add_flow_warnings(const TrackerPass& pass, const Layout& layout, PrepareSummary& summary) {
  if (pass.end == TrackerPass::End::kStops) {
    summary.warnings.push_back(
        "FastTracker 2 stops at order entry " + std::to_string(pass.stop_order) + " (pattern " +
        std::to_string(pass.stop_pattern) + "), row " + std::to_string(pass.stop_row) +
        " (speed 0): the song is prepared up to that row, and the player starts it again there");
  }
  if (pass.end == TrackerPass::End::kLoops && pass.loop_visit != 0) {
    summary.warnings.push_back("FastTracker 2 loops back to order entry " +
                               std::to_string(pass.loop_order) + ", row " +
                               std::to_string(pass.loop_row) +
                               ": the player goes back to the start and plays what comes before "
                               "it again");
  }
  if (pass.end == TrackerPass::End::kLoops && pass.loop_visit == 0) {
    const std::string carried = carried_into_loop(layout.first_visit(), layout.last_visit());
    if (!carried.empty()) {
      summary.warnings.push_back("FastTracker 2 comes back to the start with " + carried +
                                 ": the player starts the song again as it first did");
    }
  }
  const Sighting& bpm = layout.bpm_changes();
  if (bpm.times > 0) {
    summary.warnings.push_back(
        "the BPM changes at " + bpm.first +
        (bpm.times > 1 ? " and " + std::to_string(bpm.times - 1) + " more rows" : std::string()) +
        ": the player keeps one tempo");
  }
}

Status read_original(ModuleReader& reader, Song& song, PatternsEnd& end, DutyReader& duties) {
  Status status = read_song(reader, song, &end);
  if (status.ok()) status = walk_song(reader, song, 0, duties);
  return status;
}

Status lay_out(ByteSource& module, const PrepareOptions& options,
               std::vector<std::uint8_t>& prepared, PrepareSummary& summary) {
  ModuleReader reader(module);
  Song song;
  PatternsEnd end;
  DutyReader duties;
  if (Status status = read_original(reader, song, end, duties); !status.ok()) return status;
  const LaterHeaderFields fields = read_later_fields(reader);
  const std::uint8_t tempo =
      song.header.tempo >= 1 && song.header.tempo <= kMaxSpeed ? song.header.tempo : kDefaultTempo;
  const TrackerSong tracker = tracker_song(reader, song, fields);
  Layout layout(tempo, duties.duties, tracker.orders.size());
  const TrackerPass pass = follow_tracker(reader, song, fields, layout);
  if (pass.end == TrackerPass::End::kTooLong) {
    return Status::fault("Error: FastTracker 2 plays more than " + std::to_string(kMaxTrackerRows) +
                         " rows before it comes back to where it was\n");
  }
  if (Status status = layout.finish(); !status.ok()) return status;
  summary = layout.summary();
  summary.orders_before = song.header.song_length;
  summary.bytes_before = duties.song_bytes(song);
  if (!options.keep_channel_order) summary.channel_order = cheapest_order(layout.patterns());
  add_flow_warnings(pass, layout, summary);
  put_module(prepared, reader, layout, fields, tempo, end.end, summary.channel_order);
  return Status();
}

}  // namespace

Status prepare_module(ByteSource& module, const PrepareOptions& options,
                      std::vector<std::uint8_t>& prepared, PrepareSummary& summary) {
  prepared.clear();
  summary = PrepareSummary{};
  Status status = lay_out(module, options, prepared, summary);
  if (status.ok()) {
    MemorySource written(prepared);
    ModuleReader reader(written);
    Song song;
    status = read_song(reader, song);
    if (status.ok()) status = song_bytes(reader, song, summary.bytes_after);
  }
  if (!status.ok()) prepared.clear();
  return status;
}

}  // namespace xm2t

namespace xm2t {
namespace {

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

void write_prepare_summary(const PrepareSummary& summary, std::string_view from,
                           std::string_view to, TextBuffer& out) {
  out << "Prepared " << from << " into " << to << ":\n";
  out << "- the tracker's pass: " << counted(summary.tracker_rows, "row", "rows") << " from "
      << counted(summary.orders_before, "order entry", "order entries");
  if (summary.orders_unreached > 0) {
    out << " (" << std::to_string(summary.orders_unreached) << " never played, left out)";
  }
  out << '\n';
  auto line = [&](std::uint64_t count, const std::string& text) {
    if (count > 0) out << "- " << text << '\n';
  };
  line(summary.loop_rows, "loops unrolled: " + counted(summary.loop_rows, "row", "rows") +
                              " played again, now written out");
  line(summary.rows_cut,
       "rows cut: " + std::to_string(summary.rows_cut) + " that a break or a jump leaves out");
  line(summary.delayed_rows,
       "pattern delays folded: " + counted(summary.delayed_rows, "row", "rows") + " made longer");
  line(summary.rows_split, "rows longer than 31 ticks: " + std::to_string(summary.rows_split) +
                               ", each now several rows of the same notes");
  line(summary.patterns_by_state,
       "patterns entered in several states: " + std::to_string(summary.patterns_by_state) +
           ", now one pattern per state");
  line(summary.patterns_split,
       "patterns split at 256 rows: " + std::to_string(summary.patterns_split));
  line(summary.notes_restated,
       "notes restated: " + std::to_string(summary.notes_restated) +
           " (notes still sounding where a pattern starts, or started on a row of no tick)");
  line(summary.speeds_restated, "speeds restated: " + std::to_string(summary.speeds_restated) +
                                    " (where a pattern starts, or a row's length changes)");
  const auto& order = summary.channel_order;
  if (order == std::array<unsigned, xm::kChannels>{1, 2, 3, 4}) {
    out << "- channel order: as it was\n";
  } else {
    out << "- channel order: " << std::to_string(order[0]) << ", " << std::to_string(order[1])
        << ", " << std::to_string(order[2]) << ", " << std::to_string(order[3]) << " (channel "
        << std::to_string(order[0]) << " first)\n";
  }
  out << "- the song: " << counted(summary.orders_after, "order entry", "order entries") << ", "
      << counted(summary.patterns_after, "pattern", "patterns") << ", "
      << std::to_string(summary.bytes_after)
      << " bytes in the target's memory (before: " << std::to_string(summary.bytes_before) << ")\n";
}

}  // namespace xm2t
