#include "run.h"

#include <new>

#include "converter.h"
#include "options.h"

namespace xm2t {
namespace {

constexpr std::string_view kBanner = "XM 2 TARVELIN CONVERTER\n";

int fail(const Status& status, TextBuffer& console) {
  console << status.line();
  return kExitFailure;
}

// The stages in order. `output_created` tells the caller, should anything be thrown, whether
// music.asm is to be emptied.
int run_stages(std::span<const std::string_view> args, RunFiles& files, TextBuffer& console,
               bool& output_created) {
  console << kBanner;
  Options options;
  Status status = parse_options(args, options);
  if (!status.ok()) return fail(status, console);

  // Creating music.asm can wait for another run that writes it: the banner shows first.
  console.flush();
  ByteSource* module = files.open_module();
  if (module == nullptr) return fail(errors::cannot_open_module(), console);
  status = files.create_output();
  if (!status.ok()) return fail(status, console);
  output_created = true;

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

// Memory ran out, or something the core does not throw was thrown: whatever music.asm took is
// part of a text. The line is written without allocating.
int give_up(std::string_view line, RunFiles& files, bool output_created, TextBuffer& console) {
  if (output_created) files.discard_output();
  console << line;
  return kExitFailure;
}

}  // namespace

int run_converter(std::span<const std::string_view> args, RunFiles& files, TextBuffer& console) {
  bool output_created = false;
  if (!errors::memory_to_run()) {
    console << kBanner;
    return give_up(errors::out_of_memory_line(), files, output_created, console);
  }
  try {
    return run_stages(args, files, console, output_created);
  } catch (const std::bad_alloc&) {
    return give_up(errors::out_of_memory_line(), files, output_created, console);
  } catch (...) {
    return give_up(errors::internal_fault_line(), files, output_created, console);
  }
}

}  // namespace xm2t
