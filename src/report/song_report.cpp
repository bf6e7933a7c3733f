/*
 * Computes the whole report on a module first and only then writes it, as text or JSON. One walk
 * over the patterns fills the tally and the straight plays together; the tracker's pass then takes
 * those straight plays and fills its own findings. Both sets of findings meet in one Report, which
 * either writer takes. The two functions at the end write an error line in the same two forms.
 */
#include "report/song_report.h"

#include <cstdint>
#include <string>
#include <vector>

#include "module/module_reader.h"
#include "module/song_walk.h"
#include "module/tracker_walk.h"
#include "output/sequence_writer.h"
#include "report/channel_choice.h"
#include "report/report_contents.h"
#include "report/report_json.h"
#include "report/report_text.h"
#include "report/song_tally.h"
#include "report/tracker_findings.h"

namespace xm2t {

// The steps depend on their order: `walk_song` must come before `follow_tracker`, which is handed
// `straight_plays`, and the pass before `loop`, which takes `findings.carried`.
Status write_song_report(ByteSource& module, std::uint8_t global_duty, ReportForm form,
                         TextBuffer& out) {
  // `tracker` is declared before `tally`, which keeps a reference to it and so must be destroyed
  // first.
  ModuleReader reader(module);
  Song song;
  Status status = read_song(reader, song);
  if (!status.ok()) return status;
  const LaterHeaderFields fields = read_later_fields(reader);
  const TrackerSong tracker = tracker_song(reader, song, fields);
  SongTally tally(global_duty, tracker);
  StraightPlays straight_plays;
  SongWatchers views{tally, straight_plays};
  status = walk_song(reader, song, global_duty, views);
  if (!status.ok()) return status;
  TrackerFindings findings(song.header.tempo, song.orders.entries().size());
  const TrackerPass pass = follow_tracker(reader, song, fields, tracker, findings, &straight_plays);
  const OneLoop loop{pass, findings, player_rows(song, tally),
                     played_otherwise_again(reader, song, fields, tracker, pass, findings.carried)};
  // Where the pass was cut short, what it did not reach is unknown.
  const std::vector<std::string> unreached = loop.tracker.end == TrackerPass::End::kTooLong
                                                 ? std::vector<std::string>{}
                                                 : unreached_lines(reader, song, tally, findings);

  // The sum needs the finished walk, since `tally.patterns` is empty until then.
  const std::uint64_t sequence = sequence_bytes(song.orders.entries().size());
  std::uint64_t patterns = 0;
  for (const PatternFacts& facts : tally.patterns) patterns += facts.bytes;
  // The values go in by position, so their order must match Report's.
  const Report report{song,
                      tally,
                      fields,
                      loop,
                      sequence,
                      choose_channels(tally.findings, tally.patterns, patterns),
                      not_played_lines(tally),
                      played_differently(song, tally, loop, unreached)};
  // Nothing reaches `out` before this point, so an early return with a fault leaves it untouched.
  if (form == ReportForm::kJson) {
    write_json(out, report);
  } else {
    write_text(out, report);
  }
  return Status();
}

void write_report_failure(std::string_view line, ReportForm form, TextBuffer& out) {
  if (form == ReportForm::kJson) {
    // No module is at hand here, so whether it is an XM module stays unset.
    write_json_error(out, line, std::nullopt);
  } else {
    out << line;
  }
}

void write_report_fault(const Status& status, ByteSource& module, std::string_view name,
                        ReportForm form, TextBuffer& out) {
  ModuleReader reader(module);
  // Only the JSON form uses this flag; the text form has just the line from `told`.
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
