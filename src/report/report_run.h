// One run of the report over a module that is already open, whatever serves it: the report
// program's file, the page's worker, a test's memory. The arguments are the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "module/byte_source.h"
#include "report/song_report.h"
#include "util/text_buffer.h"

namespace xm2t {

// Writes the report on `module`, the file `name`, to `out` in `form`, taking `global_duty` for the
// patterns that set no duty. When the converter would fail on the module, or the report cannot be
// made (too little memory), writes one error line instead, which names the file, or says that it
// is no XM module at all (in JSON, one object that says so). True when the report was written.
bool run_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out,
                ReportForm form = ReportForm::kText, std::string_view name = "music.xm");

}  // namespace xm2t
