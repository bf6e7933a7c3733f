// xm2tarvelin: converts music.xm in the current directory into music.asm for the TARVELIN player.
#include <cstdio>
#include <string_view>
#include <vector>

#include "disk_files.h"
#include "output/text_buffer.h"
#include "run.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  xm2t::DiskFiles files;
  xm2t::TextBuffer console;
  const int exit_status = xm2t::run_converter(args, files, console);
  std::fwrite(console.str().data(), 1, console.str().size(), stdout);
  std::fflush(stdout);
  return exit_status;
}
