#include "run.h"

#include "converter.h"
#include "errors.h"
#include "options.h"

namespace xm2t {
namespace {

int fail(const Status& status, TextBuffer& console) {
  console << status.line();
  return kExitFailure;
}

}  // namespace

int run_converter(std::span<const std::string_view> args, RunFiles& files, TextBuffer& console) {
  console << "XM 2 TARVELIN CONVERTER\n";
  Options options;
  Status status = parse_options(args, options);
  if (!status.ok()) return fail(status, console);

  ByteSource* module = files.open_module();
  if (module == nullptr) return fail(errors::cannot_open_module(), console);
  if (!files.create_output()) return fail(errors::cannot_create_output(), console);

  TextBuffer asm_text;
  status = convert_module(*module, options, console, asm_text);
  if (!status.ok()) return fail(status, console);
  if (!files.write_output(asm_text.str())) return fail(errors::cannot_write_output(), console);

  console << "Success!\n";
  return kExitSuccess;
}

MemoryRun run_in_memory(const std::vector<std::string>& args,
                        std::span<const std::uint8_t> module) {
  std::vector<std::string_view> views(args.begin(), args.end());
  MemoryFiles files(module);
  TextBuffer console;
  MemoryRun run;
  run.exit_status = run_converter(views, files, console);
  run.console = console.str();
  run.output_created = files.output_created();
  run.asm_text = files.take_output();
  return run;
}

}  // namespace xm2t
