#include "report/report_run.h"

#include <new>

#include "report/song_report.h"
#include "util/errors.h"

namespace xm2t {

bool run_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out) {
  try {
    const Status status = write_song_report(module, global_duty, out);
    if (status.ok()) return true;
    write_report_fault(status, module, out);
  } catch (const std::bad_alloc&) {
    out << errors::report_out_of_memory_line();
  } catch (...) {
    out << errors::report_internal_fault_line();
  }
  return false;
}

}  // namespace xm2t
