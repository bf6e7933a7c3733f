// A module rewritten so that the TARVELIN player plays it as FastTracker 2 plays the original, over
// one pass: the tracker's way through the song laid out as a plain order list, every pattern's
// first row restating what the tracker carries into it, every row's length a speed the player
// takes, every pattern's duty the one the converter gives the pattern it comes from. Written to a
// byte sink that a file or memory serves; the program does the file work.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/byte_source.h"
#include "module/xm_layout.h"
#include "util/byte_sink.h"
#include "util/status.h"
#include "util/text_buffer.h"

namespace xm2t {

struct PrepareOptions {
  // Keep the channels where they are instead of taking the cheapest order.
  bool keep_channel_order = false;
  // Keep rows whole: what changes within a row is left out, with a warning for each kind.
  bool rows_only = false;
};

// What preparing did, in the composer's terms.
struct PrepareSummary {
  std::uint64_t tracker_rows = 0;  // rows of the tracker's pass
  std::uint32_t orders_before = 0;
  std::uint32_t orders_after = 0;
  std::uint32_t patterns_after = 0;
  std::uint64_t loop_rows = 0;         // rows that pattern loops play again, now written out
  std::uint64_t rows_cut = 0;          // stored rows a break or a jump skips in the entries played
  std::uint64_t rows_stopped = 0;      // stored rows after the speed 0 that stops the tracker
  std::uint32_t orders_unreached = 0;  // order entries the tracker never plays
  std::uint64_t delayed_rows = 0;      // rows a pattern delay makes longer
  std::uint64_t rows_split = 0;        // rows longer than a speed can be, now several
  std::uint64_t patterns_split = 0;    // patterns longer than a tracker's 256 rows, now several
  // Rows whose notes change within them (arpeggios, note delays, note cuts, key offs), played
  // out tick by tick, and the rows that takes besides them.
  std::uint64_t played_out_rows = 0;
  std::uint64_t played_out_rows_added = 0;
  std::uint64_t played_out_bytes = 0;   // what the rows added take in the target's memory
  std::uint32_t patterns_by_state = 0;  // patterns entered in several states, now one per state
  std::uint64_t notes_restated = 0;
  // Notes the tracker's volume silences or brings back, now written as key offs and notes.
  std::uint64_t notes_by_volume = 0;
  std::uint64_t speeds_restated = 0;
  // Written channel k + 1 is the original's channel channel_order[k].
  std::array<unsigned, xm::kChannels> channel_order{1, 2, 3, 4};
  std::uint64_t bytes_before = 0;  // the song in the target's memory, before and after
  std::uint64_t bytes_after = 0;
  // Where the player still cannot follow the tracker: one line each, without a line end.
  std::vector<std::string> warnings;
};

// The name the prepared module carries in its tracker field, by which the program knows a module
// it wrote.
inline constexpr char kPreparedMark[] = "xm2tarvelin-prepare ";

// Prepares one module: first follows the song and lays it out, which tells whether the format can
// hold it and what preparing does; then writes the prepared module. Neither its patterns nor the
// original's samples are ever held in memory: the patterns are kept in scratch room where the
// caller gives some, else made again by following the song a second time.
class ModulePreparer {
 public:
  // `module`, the file `name`, must outlive the preparer.
  ModulePreparer(ByteSource& module, const PrepareOptions& options,
                 std::string_view name = "music.xm");
  ModulePreparer(const ModulePreparer&) = delete;
  ModulePreparer& operator=(const ModulePreparer&) = delete;
  ~ModulePreparer();

  // The converter's fault on the module (told of the module's name, or that the file is no XM
  // module at all), or a song the format cannot hold once unrolled: its error line. None: summary()
  // tells what preparing does, and write() may follow. `scratch` (none: no room) keeps the
  // patterns made until write() and must outlive the preparer.
  Status prepare(ScratchStore* scratch = nullptr);
  const PrepareSummary& summary() const { return summary_; }

  // Writes the prepared module to `out`: its header and patterns, then the original's instruments
  // and samples unchanged. False when `out` does not take them all or the module can no longer be
  // read as it was.
  bool write(ByteSink& out);

 private:
  bool write_patterns(ByteSink& out);

  struct State;
  std::unique_ptr<State> state_;
  PrepareOptions options_;
  std::string name_;
  PrepareSummary summary_;
  bool prepared_ = false;
};

// What preparing `from` into `to` did, a line for each thing done.
void write_prepare_summary(const PrepareSummary& summary, std::string_view from,
                           std::string_view to, TextBuffer& out);

}  // namespace xm2t
