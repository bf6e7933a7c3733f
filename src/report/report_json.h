// The report as JSON, for scripts and pictures: the keys the report's manual page lists.
#pragma once

#include <optional>
#include <string_view>

#include "report/report_contents.h"
#include "util/text_buffer.h"

namespace xm2t {

void write_json(TextBuffer& out, const Report& report);
// {"version":1,"error":"Error: ...","xm_module":true}, the error line without its line end.
void write_json_error(TextBuffer& out, std::string_view line, std::optional<bool> xm_module);

}  // namespace xm2t
