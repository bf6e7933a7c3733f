/*
 * Runs the converter on a module held in memory and gathers its exit status, console text and
 * assembly text into one result.
 */
#include "memory_run.h"

namespace xm2t {
namespace {

MemoryRun run_over(const std::vector<std::string>& args, MemoryFiles& files) {
  std::vector<std::string_view> views(args.begin(), args.end());
  StringSink console_text;
  TextBuffer console(console_text);
  MemoryRun run;
  run.exit_status = run_converter(views, files, console);
  // Flushing comes before take(), so that text still held in the buffer reaches the result.
  console.flush();
  run.console = console_text.take();
  run.output_created = files.output_created();
  run.asm_text = files.take_output();
  return run;
}

}  // namespace

MemoryRun run_in_memory(const std::vector<std::string>& args,
                        std::span<const std::uint8_t> module) {
  MemoryFiles files(module);
  return run_over(args, files);
}

MemoryRun run_in_memory(const std::vector<std::string>& args, ByteSource& module) {
  MemoryFiles files(module);
  return run_over(args, files);
}

}  // namespace xm2t
