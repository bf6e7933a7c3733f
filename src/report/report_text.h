// The report as text, for people.
#pragma once

#include "report/report_contents.h"
#include "util/text_buffer.h"

namespace xm2t {

void write_text(TextBuffer& out, const Report& report);

}  // namespace xm2t
