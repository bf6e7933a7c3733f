// One run of the converter, from the command line to the exit status, over whatever serves the
// two files: the disk for the program (disk_files.h), memory for tests, the fuzzer and the
// benchmark (memory_run.h).
#pragma once

#include <span>
#include <string_view>

#include "module/byte_source.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = -1;

// The file work of a run. The run calls open_module() and create_output() at most once each, in
// that order, then output() for the sink of the text, then finish_output() or discard_output().
class RunFiles {
 public:
  virtual ~RunFiles() = default;
  // Opens music.xm; null when it cannot be opened or read at all.
  virtual ByteSource* open_module() = 0;
  // Creates music.asm, or takes over an existing one and empties it, once no other run is
  // writing it. The fault when it cannot.
  virtual Status create_output() = 0;
  // Where the text of music.asm goes, as it is produced.
  virtual TextSink& output() = 0;
  // Called once the whole text has been written to output(): true when it is all in the file.
  virtual bool finish_output() = 0;
  // Called after any fault once music.asm was created: leaves it empty.
  virtual void discard_output() = 0;
};

// Runs the converter on `args` (the program name excluded) and returns the exit status. Every
// console text, errors included, is appended to `console`, which is flushed before each step
// that may wait (opening the files). The text of music.asm is written as it is produced; after a
// fault it is discarded, so the file is left empty.
int run_converter(std::span<const std::string_view> args, RunFiles& files, TextBuffer& console);

}  // namespace xm2t
