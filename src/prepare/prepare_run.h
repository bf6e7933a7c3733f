// One run of prepare over a module that is already open, whatever serves it: the prepare program's
// file, the page's worker, a test's memory. The file work is the caller's.
#pragma once

#include <cstdint>
#include <string_view>

#include "module/byte_source.h"
#include "prepare/prepared_module.h"
#include "util/byte_sink.h"
#include "util/text_buffer.h"

namespace xm2t {

// How a run ended.
enum class PrepareEnd : std::uint8_t {
  kPrepared,  // the module was written whole and kept, and what was done told
  kRefused,   // the song cannot be prepared: its error line was told
  // The module did not reach its place: `out` did not take it, the song changed while it was
  // read, or `keep` refused. The caller tells why.
  kNotWritten,
};

// Where a run tells what it did, as a terminal shows it: `diagnostics` takes the lines of standard
// error (the error, or the warnings), `summary` what was done (none: nothing more to say).
struct PrepareTexts {
  TextBuffer& diagnostics;
  TextBuffer* summary = nullptr;
};

// What becomes of the prepared module once it is whole in its sink: the program gives its file the
// output's name.
class PreparedKeeper {
 public:
  virtual ~PreparedKeeper() = default;
  // False when it cannot, after saying why.
  virtual bool keep() = 0;
};

// Where a run puts the prepared module, and what becomes of it.
struct PrepareOutput {
  ByteSink& out;
  PreparedKeeper* keeper = nullptr;  // none: nothing to do once it is whole
  ScratchStore* scratch = nullptr;   // room for the patterns between the passes; none: no room
};

// Prepares `module`, the file `song`, into `output`, whose keeper then gives it the name `to`;
// tells what it did in `texts`, its warnings before its summary.
PrepareEnd run_prepare(ByteSource& module, std::string_view song, std::string_view to,
                       const PrepareOptions& options, PrepareOutput output, PrepareTexts texts);

}  // namespace xm2t
