#include "prepare/prepared_module.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/row_decoder.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "output/pattern_writer.h"
#include "output/player_costs.h"
#include "output/sequence_writer.h"
#include "output/song_size.h"

namespace xm2t {
namespace {

// The player takes a row's speed from five bits; a tracker loads 256 patterns of at most 256
// rows, and 256 order entries.
constexpr std::size_t kMaxPatternRows = 256;
constexpr std::uint64_t kMaxSpeed = xm::kSpeedParamLimit - 1;
constexpr std::size_t kMaxPatterns = xm::kOrderablePatterns;
constexpr std::size_t kMaxOrders = xm::kOrderTableEntries;
constexpr std::uint8_t kDefaultTempo = 6;
constexpr std::uint16_t kDefaultBpm = 125;

// One channel's entry of the prepared module; 0 in a field leaves it out.
struct Cell {
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;

  bool effect_free() const { return effect == 0 && param == 0; }
};
using CellRow = std::array<Cell, xm::kChannels>;
static_assert(sizeof(CellRow) == 5 * xm::kChannels);

struct PreparedPattern {
  std::uint8_t duty = 0;  // the converter's duty of the original: 0 where it takes the global one
  std::vector<CellRow> rows;
};

// A pattern's contents in 128 bits, by which two patterns are told apart without keeping them (the
// largest modules would need some 850 KiB to keep them): two hashes of the bytes, of different
// multipliers, each seeded anew by every run. Two different patterns that met in both would be
// stored once, and one of them played wrong; by chance that is about n * n / 2^129 for n patterns
// (2^-113 for 256), and since the seeds are the run's own and the steps mix them with the bytes by
// multiplication, no module can be made to meet another's key on purpose.
struct PatternKey {
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  bool operator==(const PatternKey&) const = default;
};

PatternKey key_of(const PreparedPattern& pattern, const PatternKey& seeds) {
  // Eight bytes at a time, into two accumulators of different multipliers and seeds.
  PatternKey key{seeds.first ^ pattern.duty, seeds.second + pattern.rows.size()};
  auto take = [&](std::uint64_t word) {
    key.first = std::rotl((key.first ^ word) * 0xff51afd7ed558ccdu, 31);
    key.second = std::rotl((key.second + word) * 0xc4ceb9fe1a85ec53u, 27) ^ (key.second >> 29);
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern.rows.data());
  const std::size_t size = pattern.rows.size() * sizeof(CellRow);
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, 8);
    take(word);
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, bytes + at, size - at);
  take(rest);
  return key;
}

// What becomes of each pattern the layout makes: counted on the first pass, written on the second.
class PatternOutlet {
 public:
  virtual ~PatternOutlet() = default;
  // The pass starts (again): the patterns met so far will be met again, in the same order.
  virtual void pass_begins() {}
  // A pattern met for the first time, numbered `index` in the order met.
  virtual void new_pattern(std::uint32_t index, const PreparedPattern& pattern) = 0;
};

// The effects that the layout itself carries out: the song flow, and the speed, which it restates
// row by row. A BPM stays, for the tracker; the player has one tempo whatever it says.
bool laid_out(const TrackerEntry& entry) {
  return entry.changes_flow() || entry.sets_speed();
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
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
  Layout(std::uint8_t tempo, std::uint16_t bpm,
         const std::array<std::uint8_t, kMaxPatterns>& duties, std::size_t order_entries,
         const PatternKey& key_seeds, PatternOutlet& outlet)
      : tempo_(tempo),
        start_bpm_(bpm),
        bpm_(bpm),
        duties_(duties),
        order_entries_(order_entries),
        key_seeds_(key_seeds),
        outlet_(&outlet) {}

  // The outlet is told the patterns of the pass that starts again as they come once more.
  void begin_pass() override {
    *this = Layout(tempo_, start_bpm_, duties_, order_entries_, key_seeds_, *outlet_);
    outlet_->pass_begins();
  }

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

  void stopped(const TrackerVisit&, std::uint32_t) override { stopped_ = true; }

  void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) override {
    // Rows the visit played at least once: from the lowest to the last, but for the row of a
    // speed 0, which lasts no tick; the rows from there on are left out, not cut by the flow.
    const std::uint64_t reached = last + (stopped_ ? 0u : 1u) - lowest;
    const std::uint64_t after = stopped_ ? last : last + 1u;
    summary_.rows_cut += lowest;
    (stopped_ ? summary_.rows_stopped : summary_.rows_cut) +=
        visit.rows - std::min<std::uint64_t>(after, visit.rows);
    summary_.loop_rows += played_ - std::min(played_, reached);
  }

  void row_played(const TrackerVisit& visit, const PlayedRow& played) override {
    ++summary_.tracker_rows;
    ++played_;
    if (played.delay > 0) ++summary_.delayed_rows;
    std::uint64_t ticks = played.ticks();
    bool had_speed = false;
    for (const TrackerEntry& entry : *played.entries) {
      // A BPM effect that sets the BPM the song already has changes nothing.
      if (entry.sets_bpm() && entry.param != bpm_) {
        bpm_changes_.see(visit, played.row);
        bpm_ = entry.param;
      }
      had_speed |= entry.sets_speed();
    }
    // A row of no tick is not heard: what it starts sounds from the next row that is.
    if (ticks == 0) return;
    if (ticks > kMaxSpeed) ++summary_.rows_split;
    const TrackerRow* entries = played.entries;
    while (ticks > 0 && overflow_.ok()) {
      const std::uint64_t piece = std::min(ticks, kMaxSpeed);
      add_row(entries, played, static_cast<std::uint8_t>(piece), had_speed);
      entries = nullptr;  // the pieces after the first carry no entry of their own
      had_speed = true;   // but the row's own length
      ticks -= piece;
    }
  }

  // Ends the layout; a song the format cannot hold is a fault.
  Status finish() {
    close_pattern();
    if (!overflow_.ok()) return overflow_;
    if (orders_.empty()) {
      return Status::fault(
          "Error: FastTracker 2 stops this song (speed 0) before it plays any of it\n");
    }
    for (const bool played : played_orders_) summary_.orders_unreached += played ? 0u : 1u;
    for (const std::vector<std::uint32_t>& states : entry_states_) {
      summary_.patterns_by_state += states.size() > 1 ? 1u : 0u;
    }
    summary_.orders_after = static_cast<std::uint32_t>(orders_.size());
    summary_.patterns_after = patterns();
    return Status();
  }

  std::uint32_t patterns() const { return static_cast<std::uint32_t>(keys_.size()); }
  const std::vector<std::uint8_t>& orders() const { return orders_; }
  PrepareSummary& summary() { return summary_; }
  const Sighting& bpm_changes() const { return bpm_changes_; }
  std::uint16_t start_bpm() const { return start_bpm_; }
  const TrackerVisit& first_visit() const { return first_visit_; }
  // The last visit entered: where a pass that loops comes back.
  const TrackerVisit& last_visit() const { return visit_; }

 private:
  bool stopped_ = false;
  // Adds a row of `ticks` ticks that plays `entries` (none: nothing new but the length).
  void add_row(const TrackerRow* entries, const PlayedRow& played, std::uint8_t ticks,
               bool had_speed) {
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
    CellRow& cells = pattern_.rows.emplace_back();
    Cell* free = nullptr;
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      Cell& cell = cells[c];
      if (entries) {
        const TrackerEntry& entry = (*entries)[c];
        // A stored note of 0 is nothing to the tracker; the player would silence the channel.
        cell.note = entry.has_note ? entry.note : 0;
        cell.instrument = entry.instrument;
        cell.volume = entry.volume;
        if (!laid_out(entry)) {
          cell.effect = entry.effect;
          cell.param = entry.param;
        }
      }
      if (!free && cell.effect_free()) free = &cell;
      const std::uint8_t sounding = played.sounding[c];
      const std::uint8_t after = cell.note != 0 ? sounding_after(cell.note) : player_notes_[c];
      if (after != sounding || (first && cell.note == 0)) {
        cell.note = sounding != 0 ? sounding : xm::kKeyOff;
        if (sounding != 0) ++summary_.notes_restated;
      }
      player_notes_[c] = sounding;
    }
    if (first || ticks != player_speed_) {
      if (!free) free = &cells[xm::kChannels - 1];
      free->effect = xm::kSetSpeedEffect;
      free->param = ticks;
      player_speed_ = ticks;
      if (!had_speed) ++summary_.speeds_restated;
    }
  }

  void open_pattern(std::uint32_t row) {
    if (orders_.size() == kMaxOrders) {
      overflow_ = Status::fault("Error: the prepared song needs more than " +
                                std::to_string(kMaxOrders) + " order entries, from " +
                                place_text(visit_, row) + " of the tracker's pass\n");
      return;
    }
    open_ = true;
    // The rows' room is kept from one pattern to the next.
    pattern_.duty = duties_[visit_.pattern];
    pattern_.rows.clear();
    pattern_.rows.reserve(kMaxPatternRows);
    player_notes_.fill(0);
    player_speed_ = tempo_;
  }

  void close_pattern() {
    if (!open_) return;
    open_ = false;
    // No more patterns than order entries, which open_pattern() bounds: a search is quick.
    const PatternKey key = key_of(pattern_, key_seeds_);
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    const auto index = static_cast<std::uint32_t>(found - keys_.begin());
    if (found == keys_.end()) {
      keys_.push_back(key);
      outlet_->new_pattern(index, pattern_);
    }
    orders_.push_back(static_cast<std::uint8_t>(index));
    if (first_of_visit_) {
      std::vector<std::uint32_t>& states = entry_states_[visit_.pattern];
      if (std::find(states.begin(), states.end(), index) == states.end()) states.push_back(index);
      first_of_visit_ = false;
    }
  }

  std::uint8_t tempo_;
  std::uint16_t start_bpm_;
  std::uint16_t bpm_;  // the tracker's, as the pass goes
  std::array<std::uint8_t, kMaxPatterns> duties_;
  std::size_t order_entries_;
  PatternKey key_seeds_;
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
  PatternOutlet* outlet_;
  std::vector<PatternKey> keys_;  // of the patterns met, by number
  std::vector<std::uint8_t> orders_;
  Status overflow_;
};

// Each pattern's duty as the converter reads it, 0 where it takes the global one.
class PatternDuties final : public SongWatcher {
 public:
  void begin_pattern(std::uint32_t number, const PatternLocation&, bool) override {
    number_ = number;
  }
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override {
    if (source) duties[number_] = duty;
  }
  void row(std::uint32_t, const RowState&, const RowState&) override {}
  Status end_pattern() override { return Status(); }

  std::array<std::uint8_t, kMaxPatterns> duties{};

 private:
  std::uint32_t number_ = 0;
};

// The duty the converter takes from pattern `number`'s first row, 0 for none (or for data that
// does not decode, which the tracker's walk takes as empty too).
std::uint8_t first_row_duty(ModuleReader& reader, const Song& song, std::uint8_t number) {
  const PatternLocation location = song.directory.location(number);
  if (location.pattern_rows == 0) return 0;
  PatternRows rows(reader, number, location, song.header.tempo);
  if (!rows.readable()) return 0;
  RowState state = rows.initial_state();
  return rows.decode_row(0, state) ? rows.duty(0) : 0;
}

// Where the instruments start: after the last stored pattern.
class PatternsEnd final : public LayoutListener {
 public:
  void header_read(const ModuleHeader& header) override { end = header.first_pattern_offset(); }
  void pattern_found(std::uint32_t, const PatternLocation& location) override {
    end = location.data_start + location.packed_size;
  }

  std::uint64_t end = 0;
};

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFFu);
  put_u16(out, value >> 16);
}

// Stores a packed entry at `out`, which has room for six bytes, and returns its end; with
// `with_volume`, the volume byte even when it is 0 (to the tracker, no volume).
std::uint8_t* put_cell(std::uint8_t* out, const Cell& cell, bool with_volume) {
  std::uint8_t* const mask = out++;
  *mask = xm::kMaskBit;
  auto field = [&](std::uint8_t value, std::uint8_t bit, bool always) {
    if (value == 0 && !always) return;
    *mask |= bit;
    *out++ = value;
  };
  field(cell.note, xm::kHasNote, false);
  field(cell.instrument, xm::kHasInstrument, false);
  field(cell.volume, xm::kHasVolume, with_volume);
  field(cell.effect, xm::kHasEffectType, false);
  field(cell.param, xm::kHasEffectParam, false);
  return out;
}

// A pattern's packed data with the channels in `order`. The first row's last entry carries the
// duty as its volume byte, 0 where the converter takes the global one; the first row's other
// entries carry none, which the converter would take for a duty that the last one replaces.
void encode_pattern(const PreparedPattern& pattern, const ChannelOrder& order,
                    std::vector<std::uint8_t>& data) {
  // Six bytes at most to an entry.
  const std::size_t start = data.size();
  data.resize(start + pattern.rows.size() * xm::kChannels * 6);
  std::uint8_t* end = data.data() + start;
  for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
    for (unsigned k = 0; k < xm::kChannels; ++k) {
      Cell cell = pattern.rows[r][order[k] - 1];
      const bool duty = r == 0 && k + 1 == xm::kChannels;
      if (r == 0) cell.volume = duty ? pattern.duty : 0;
      end = put_cell(end, cell, duty);
    }
  }
  data.resize(static_cast<std::size_t>(end - data.data()));
}

void put_pattern_header(std::vector<std::uint8_t>& header, std::size_t rows, std::size_t bytes) {
  header.clear();
  put_u32(header, xm::kMinPatternHeaderLength);
  header.push_back(0);  // packing type
  put_u16(header, static_cast<std::uint32_t>(rows));
  put_u16(header, static_cast<std::uint32_t>(bytes));
}

// Writes the second pass's patterns as they are met first, each in the channel order chosen.
class PatternOutput final : public PatternOutlet {
 public:
  PatternOutput(const ChannelOrder& order, ByteSink& out) : order_(order), out_(out) {}

  void new_pattern(std::uint32_t index, const PreparedPattern& pattern) override {
    // A pass that starts again meets its first patterns again: they are written already.
    if (index < written_) return;
    data_.clear();
    encode_pattern(pattern, order_, data_);
    put_pattern_header(header_, pattern.rows.size(), data_.size());
    written_ = index + 1;
    failed_ = failed_ || !out_.write(header_) || !out_.write(data_);
  }

  std::uint32_t written() const { return written_; }
  bool failed() const { return failed_; }

 private:
  ChannelOrder order_;
  ByteSink& out_;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> data_;
  std::uint32_t written_ = 0;
  bool failed_ = false;
};

// Counts the first pass's patterns by what the converter makes of them: their rows after the
// first by the channels that change, for the bytes of each channel order.
class PatternSurvey final : public PatternOutlet {
 public:
  void pass_begins() override {
    patterns_ = 0;
    rows_by_change_.fill(0);
  }

  void new_pattern(std::uint32_t, const PreparedPattern& pattern) override {
    ++patterns_;
    Sounding notes{};
    for (std::size_t r = 0; r < pattern.rows.size(); ++r) {
      unsigned changed = 0;
      for (unsigned c = 0; c < xm::kChannels; ++c) {
        const std::uint8_t note = pattern.rows[r][c].note;
        if (note == 0 || sounding_after(note) == notes[c]) continue;
        notes[c] = sounding_after(note);
        changed |= 1u << c;
      }
      if (r > 0) ++rows_by_change_[changed];
    }
  }

  // The bytes of the patterns' blocks in music.asm with the channels in `order`.
  std::uint64_t pattern_bytes(const ChannelOrder& order) const {
    return pattern_block_bytes(patterns_, rows_by_change_, order);
  }

  // The cheapest of the channel orders; of those that cost the same, the first.
  ChannelOrder cheapest_order() const {
    return channel_orders()[xm2t::cheapest_order(patterns_, rows_by_change_,
                                                 [](std::size_t) { return true; })];
  }

 private:
  std::uint64_t patterns_ = 0;
  ChangeCounts rows_by_change_{};
};

constexpr std::uint32_t kHeaderSize =
    static_cast<std::uint32_t>(xm::kHeaderFieldsBeforeOrders) + xm::kOrderTableEntries;

// The original's header bytes at `offset`, zeros where it has none.
void put_original(std::vector<std::uint8_t>& out, ModuleReader& reader, std::uint64_t offset,
                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    reader.read_byte_at(offset + i, byte);
    out.push_back(byte);
  }
}

// What the tracker carries into the start when it comes back (`again`) that the song's first row
// does not set anew, unlike the first time (`first`): "a note sounding on channel 2", "speed 3".
std::string carried_into_loop(const TrackerVisit& first, const TrackerVisit& again) {
  std::string channels;
  unsigned count = 0;
  bool sets_speed = false;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const TrackerEntry& entry = first.first_row[c];
    sets_speed |= entry.sets_speed();
    if (again.sounding[c] == first.sounding[c] || entry.tracker_takes_note()) continue;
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
        ", which sets speed 0: the song is prepared up to the row before it, and the player, "
        "which never stops, plays it again from the start after that row");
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
    const std::uint64_t more = bpm.times - 1;
    summary.warnings.push_back(
        "the BPM changes at " + bpm.first +
        (more > 0 ? " and " + counted(more, "more row", "more rows") : std::string()) +
        ": the player has no BPM, and plays the whole song at one tempo, as if the BPM stayed " +
        std::to_string(layout.start_bpm()));
  }
}

// Seeds of the pattern keys that no module can know: the time and where the run's stack lies.
PatternKey run_key_seeds() {
  const int somewhere = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&somewhere));
  return PatternKey{0xcbf29ce484222325u ^ now, 0x9e3779b97f4a7c15u ^ std::rotl(place, 17) ^ now};
}

}  // namespace

struct ModulePreparer::State {
  explicit State(ByteSource& module) : reader(module) {}

  ModuleReader reader;
  Song song;
  LaterHeaderFields fields;
  TrackerSong tracker;
  std::array<std::uint8_t, kMaxPatterns> duties{};
  std::uint8_t tempo = kDefaultTempo;
  std::uint64_t instruments = 0;  // where they start
  std::vector<std::uint8_t> orders;
  std::uint32_t patterns = 0;
  PatternKey key_seeds = run_key_seeds();  // the same for both passes
};

ModulePreparer::ModulePreparer(ByteSource& module, const PrepareOptions& options,
                               std::string_view name)
    : state_(std::make_unique<State>(module)), options_(options), name_(name) {}

ModulePreparer::~ModulePreparer() = default;

Status ModulePreparer::prepare() {
  State& s = *state_;
  PatternsEnd end;
  PatternDuties duties;
  SongSizeCounter size;
  SongWatchers views{&duties, &size};
  Status status = read_song(s.reader, s.song, &end);
  if (status.ok()) status = walk_song(s.reader, s.song, 0, views);
  if (!status.ok()) return fault_of_named_module(s.reader, status, name_);
  s.fields = read_later_fields(s.reader);
  s.tracker = tracker_song(s.reader, s.song, s.fields);
  s.duties = duties.duties;
  // A song length of 0 leaves the converter no pattern, but the tracker plays the order table's
  // first entry: its duty is the one the converter would give it.
  for (const std::uint8_t pattern : s.tracker.orders) {
    if (!s.song.orders.pattern_in_use(pattern)) {
      s.duties[pattern] = first_row_duty(s.reader, s.song, pattern);
    }
  }
  s.instruments = end.end;
  if (s.song.header.tempo >= 1 && s.song.header.tempo <= kMaxSpeed) s.tempo = s.song.header.tempo;
  PatternSurvey survey;
  Layout layout(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.duties, s.tracker.orders.size(),
                s.key_seeds, survey);
  const TrackerPass pass = follow_tracker(s.reader, s.song, s.fields, layout);
  if (pass.end == TrackerPass::End::kTooLong) {
    return Status::fault("Error: FastTracker 2 plays more than " + std::to_string(kMaxTrackerRows) +
                         " rows before it comes back to where it was\n");
  }
  if (status = layout.finish(); !status.ok()) return status;
  s.orders = layout.orders();
  s.patterns = layout.patterns();
  summary_ = layout.summary();
  summary_.orders_before = s.song.header.song_length;
  summary_.bytes_before = size.song_bytes(s.song);
  if (!options_.keep_channel_order) summary_.channel_order = survey.cheapest_order();
  summary_.bytes_after =
      sequence_bytes(s.orders.size()) + survey.pattern_bytes(summary_.channel_order);
  add_flow_warnings(pass, layout, summary_);
  prepared_ = true;
  return Status();
}

bool ModulePreparer::write(ByteSink& out) {
  if (!prepared_) return false;
  State& s = *state_;
  std::vector<std::uint8_t> head;
  head.insert(head.end(), xm::kSignature.begin(), xm::kSignature.end());
  put_original(head, s.reader, xm::kModuleNameOffset, xm::kNameBytes);
  head.push_back(xm::kAfterModuleName);
  const std::string_view mark(kPreparedMark);
  head.insert(head.end(), mark.begin(), mark.end());
  head.resize(head.size() + xm::kNameBytes - mark.size(), ' ');
  put_u16(head, xm::kVersion);
  put_u32(head, kHeaderSize);
  put_u16(head, static_cast<std::uint32_t>(s.orders.size()));
  put_u16(head, 0);  // restart: the player always goes back to the start
  put_u16(head, xm::kChannels);
  put_u16(head, s.patterns);
  put_u16(head, s.fields.instruments);
  put_original(head, s.reader, xm::kFlagsOffset, 2);
  put_u16(head, s.tempo);
  put_u16(head, s.fields.bpm.value_or(kDefaultBpm));
  std::array<std::uint8_t, kMaxOrders> table{};
  std::copy(s.orders.begin(), s.orders.end(), table.begin());
  head.insert(head.end(), table.begin(), table.end());
  if (!out.write(head) || !write_patterns(out)) return false;
  for (std::uint64_t offset = s.instruments; offset < s.reader.size();) {
    std::span<const std::uint8_t> view;
    if (!s.reader.view_at(offset, ByteSource::kMinWindowBytes, view) || view.empty() ||
        !out.write(view)) {
      return false;
    }
    offset += view.size();
  }
  return true;
}

// The second pass, the same as the first, writes the patterns as it makes them.
bool ModulePreparer::write_patterns(ByteSink& out) {
  State& s = *state_;
  PatternOutput writer(summary_.channel_order, out);
  Layout layout(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.duties, s.tracker.orders.size(),
                s.key_seeds, writer);
  follow_tracker(s.reader, s.song, s.fields, layout);
  return !writer.failed() && layout.finish().ok() && layout.orders() == s.orders &&
         writer.written() == s.patterns;
}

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
  line(summary.rows_stopped, "rows cut: " + std::to_string(summary.rows_stopped) +
                                 " from the speed 0 on, where FastTracker 2 stops");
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
           " (notes still sounding where a pattern starts, or started on a row at speed 0, "
           "which is not heard)");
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
