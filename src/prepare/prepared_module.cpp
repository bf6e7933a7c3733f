#include "prepare/prepared_module.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "output/player_costs.h"
#include "output/sequence_writer.h"
#include "output/song_size.h"
#include "prepare/pattern_spill.h"
#include "prepare/pattern_survey.h"
#include "prepare/prepare_words.h"
#include "prepare/prepared_pattern.h"
#include "prepare/prepared_writer.h"
#include "prepare/unrolled_pass.h"

namespace xm2t {
namespace {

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
  TrackerPass pass;                        // as the first pass found it
  PatternSurvey survey;                    // of the first pass's patterns
  std::optional<PatternSpill> spill;       // the first pass's patterns, where they are whole
};

ModulePreparer::ModulePreparer(ByteSource& module, const PrepareOptions& options,
                               std::string_view name)
    : state_(std::make_unique<State>(module)), options_(options), name_(name) {}

ModulePreparer::~ModulePreparer() = default;

Status ModulePreparer::prepare(ScratchStore* scratch) {
  State& s = *state_;
  PatternsEnd end;
  PatternDuties duties;
  SongSizeCounter size;
  SongWatchers views{duties, size};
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
  PatternSurvey& survey = s.survey;
  PatternOutlet& outlet =
      scratch ? static_cast<PatternOutlet&>(s.spill.emplace(*scratch, survey)) : survey;
  UnrolledPass unrolled(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.duties,
                        s.tracker.orders.size(), s.key_seeds, outlet, options_.rows_only);
  s.pass = follow_tracker(s.reader, s.song, s.fields, s.tracker, unrolled);
  const TrackerPass& pass = s.pass;
  if (pass.end == TrackerPass::End::kTooLong) {
    return Status::fault("Error: FastTracker 2 plays more than " + std::to_string(kMaxTrackerRows) +
                         " rows before it comes back to where it was\n");
  }
  if (status = unrolled.finish(); !status.ok()) return status;
  s.orders = unrolled.orders();
  s.patterns = unrolled.patterns();
  summary_ = unrolled.summary();
  summary_.orders_before = s.song.header.song_length;
  summary_.bytes_before = size.song_bytes(s.song);
  if (!options_.keep_channel_order) summary_.channel_order = survey.cheapest_order();
  summary_.played_out_bytes = s.survey.added_row_bytes(summary_.channel_order);
  summary_.bytes_after =
      sequence_bytes(s.orders.size()) + survey.pattern_bytes(summary_.channel_order);
  add_flow_warnings(pass, unrolled,
                    played_otherwise_again(s.reader, s.song, s.fields, s.tracker, pass,
                                           unrolled.last_visit().voices),
                    summary_);
  if (s.spill && !s.spill->settle(s.patterns)) s.spill.reset();
  prepared_ = true;
  return Status();
}

bool ModulePreparer::write(ByteSink& out) {
  if (!prepared_) return false;
  State& s = *state_;
  const PreparedHeader header{s.orders, s.patterns, s.fields.instruments, s.tempo,
                              s.fields.bpm.value_or(kDefaultBpm)};
  return write_prepared_header(s.reader, header, out) && write_patterns(out) &&
         copy_original_from(s.reader, s.instruments, out);
}

// From the first pass's patterns where they were kept; else a second pass, the same as the first,
// writes the patterns as it makes them: told of the pass alone, since a pattern written cannot be
// taken back.
bool ModulePreparer::write_patterns(ByteSink& out) {
  State& s = *state_;
  PatternOutput writer(summary_.channel_order, out);
  if (s.spill) {
    PreparedPattern pattern;
    for (std::uint32_t index = 0; index < s.patterns; ++index) {
      if (!s.spill->read_next(pattern)) return false;
      writer.new_pattern(index, pattern);
    }
    return !writer.failed();
  }
  UnrolledPass unrolled(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.duties,
                        s.tracker.orders.size(), s.key_seeds, writer, options_.rows_only);
  follow_known_pass(s.reader, s.song, s.fields, s.tracker, unrolled, s.pass);
  return !writer.failed() && unrolled.finish().ok() && unrolled.orders() == s.orders &&
         writer.written() == s.patterns;
}

}  // namespace xm2t
