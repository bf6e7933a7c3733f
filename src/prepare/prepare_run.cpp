/*
 * Runs the steps in a fixed order: prepare, write, keep, tell. A refused song gets its error line
 * and nothing is written to the sink. The keeper is asked only after a whole write, and warnings
 * and summary wait for its consent, so a run that fails tells neither.
 */
#include "prepare/prepare_run.h"

namespace xm2t {

PrepareEnd run_prepare(ByteSource& module, std::string_view song, std::string_view to,
                       const PrepareOptions& options, PrepareOutput output, PrepareTexts texts) {
  constexpr std::string_view kProgram = "xm2tarvelin-prepare: ";
  ModulePreparer preparer(module, options, song);
  const Status status = preparer.prepare(output.scratch);
  if (!status.ok()) {
    texts.diagnostics << kProgram << song << ": " << status.line();
    return PrepareEnd::kRefused;
  }
  if (!preparer.write(output.out) || (output.keeper && !output.keeper->keep())) {
    return PrepareEnd::kNotWritten;
  }
  const PrepareSummary& summary = preparer.summary();
  for (const std::string& warning : summary.warnings) {
    texts.diagnostics << kProgram << "warning: " << warning << '\n';
  }
  if (texts.summary) write_prepare_summary(summary, song, to, *texts.summary);
  return PrepareEnd::kPrepared;
}

}  // namespace xm2t
