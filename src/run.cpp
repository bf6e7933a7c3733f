#include "run.h"

#include "converter.h"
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

  // Opening can wait (a FIFO named music.xm, another run writing music.asm): the banner shows.
  console.flush();
  ByteSource* module = files.open_module();
  if (module == nullptr) return fail(errors::cannot_open_module(), console);
  status = files.create_output();
  if (!status.ok()) return fail(status, console);

  TextBuffer asm_text(files.output());
  status = convert_module(*module, options, console, asm_text);
  if (status.ok() && !(asm_text.flush() && files.finish_output())) {
    status = errors::cannot_write_output();
  }
  if (!status.ok()) {
    files.discard_output();
    return fail(status, console);
  }
  console << "Success!\n";
  return kExitSuccess;
}

}  // namespace xm2t
