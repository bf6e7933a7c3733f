/*
 * Runs the report and turns failure into an error message and a false result: a bad status goes to
 * write_report_fault, while exceptions from the try block are caught and reported by kind.
 */
#include "report/report_run.h"

#include <new>

#include "report/song_report.h"
#include "util/errors.h"

namespace xm2t {

bool run_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out, ReportForm form,
                std::string_view name) {
  try {
    const Status status = write_song_report(module, global_duty, form, out);
    if (status.ok()) return true;
    write_report_fault(status, module, name, form, out);
  } catch (const std::bad_alloc&) {
    write_report_failure(errors::report_out_of_memory_line(), form, out);
  } catch (...) {
    write_report_failure(errors::report_internal_fault_line(), form, out);
  }
  return false;
}

}  // namespace xm2t
