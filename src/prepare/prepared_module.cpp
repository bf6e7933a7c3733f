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
  std::uint8_t tempo = kDefaultTempo;
  std::uint64_t instruments = 0;  // where they start
  std::vector<std::uint8_t> orders;
  std::uint32_t patterns = 0;
  PatternKey key_seeds = run_key_seeds();  // the same for both passes
  TrackerPass pass;                        // as the first pass found it
  PatternSurvey survey;                    // of the first pass's patterns
  PatternsReadWhole read_whole;            // by the first pass, for the converter's walk
  std::optional<PatternSpill> spill;       // the first pass's patterns, where they are whole
};

ModulePreparer::ModulePreparer(ByteSource& module, const PrepareOptions& options,
                               std::string_view name)
    : state_(std::make_unique<State>(module)), options_(options), name_(name) {}

ModulePreparer::~ModulePreparer() = default;

Status ModulePreparer::prepare(ScratchStore* scratch) {
  State& s = *state_;
  PatternsEnd end;
  Status status = read_song(s.reader, s.song, &end);
  if (!status.ok()) return fault_of_named_module(s.reader, status, name_);
  s.fields = read_later_fields(s.reader);
  s.tracker = tracker_song(s.reader, s.song, s.fields);
  s.instruments = end.end;
  if (s.song.header.tempo >= 1 && s.song.header.tempo <= kMaxSpeed) s.tempo = s.song.header.tempo;
  PatternSurvey& survey = s.survey;
  PatternOutlet& outlet =
      scratch ? static_cast<PatternOutlet&>(s.spill.emplace(*scratch, survey)) : survey;
  UnrolledPass unrolled(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.tracker.orders.size(),
                        s.key_seeds, outlet, options_.rows_only);
  // The pass reads most patterns whole, as the converter would: the converter's walk, for the
  // faults it would meet and the song's size, reads only the others. A fault stands before
  // anything the pass found.
  const PatternsReadWhole& read_whole = s.read_whole;
  s.pass = follow_tracker(s.reader, s.song, s.fields, s.tracker, unrolled, nullptr, &s.read_whole);
  SongSizeCounter size;
  status = walk_song(s.reader, s.song, 0, size, &read_whole.patterns());
  if (!status.ok()) return fault_of_named_module(s.reader, status, name_);
  for (std::uint32_t number = 0; number < kMaxPatterns; ++number) {
    if (read_whole.has(number) && s.song.orders.pattern_in_use(number)) {
      size.add_pattern_read_whole(read_whole.rows_by_change(number));
    }
  }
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
  UnrolledPass unrolled(s.tempo, s.fields.bpm.value_or(kDefaultBpm), s.tracker.orders.size(),
                        s.key_seeds, writer, options_.rows_only);
  follow_known_pass(s.reader, s.song, s.fields, s.tracker, unrolled, s.pass);
  return !writer.failed() && unrolled.finish().ok() && unrolled.orders() == s.orders &&
         writer.written() == s.patterns;
}

}  // namespace xm2t
