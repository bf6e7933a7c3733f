// What the player will make of a module: the song's size in the target's memory, what it will not
// play, and what it will play differently from the tracker. The converter's core reads the module;
// the report only looks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "module/byte_source.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

// The report's two forms: text for people, JSON for scripts and pictures. The JSON form carries
// a version, which grows when a field changes its meaning or goes.
enum class ReportForm { kText, kJson };
inline constexpr unsigned kReportJsonVersion = 1;

// Writes the report on `module` to `out`, taking `global_duty` for the patterns that set no duty.
// When the converter would fail on the module, returns its fault and writes nothing.
Status write_song_report(ByteSource& module, std::uint8_t global_duty, ReportForm form,
                         TextBuffer& out);

// Writes the fault `status` (the converter's on `module`, or the report's own) to `out`, told of
// the file `name`, or that the file is no XM module at all where it does not start as every XM
// module does, with "Extended Module: "; in JSON, one object with the version, the error line and
// whether the file is an XM module.
void write_report_fault(const Status& status, ByteSource& module, std::string_view name,
                        ReportForm form, TextBuffer& out);
// Writes `line`, the report's own failure (too little memory), without allocating.
void write_report_failure(std::string_view line, ReportForm form, TextBuffer& out);

}  // namespace xm2t
