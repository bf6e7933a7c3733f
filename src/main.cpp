// xm2tarvelin: converts music.xm in the current directory into music.asm for the TARVELIN player.
#include <string_view>
#include <vector>

#include "disk_files.h"
#include "run.h"
#include "util/text_buffer.h"

int main(int argc, char** argv) {
  if (!xm2t::ready_process() || xm2t::stop_if_console_is_module()) return xm2t::kExitFailure;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  xm2t::DiskFiles files;
  xm2t::ConsoleSink standard_output;
  xm2t::TextBuffer console(standard_output);
  const int exit_status = xm2t::run_converter(args, files, console);
  console.flush();
  return exit_status;
}
