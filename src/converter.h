// The conversion core: a module's bytes in, the console report and the music.asm text out.
#pragma once

#include "module/byte_source.h"
#include "options.h"
#include "util/status.h"
#include "util/text_buffer.h"

namespace xm2t {

// Checks the header, walks the pattern directory, then writes the sequence block and the pattern
// blocks to `asm_text` as they are produced. Report lines go to `console` when `options.verbose` is
// set. On a fault, returns it (a failed hand-over of the text is "Could not write music.asm") and
// stops; what `asm_text` took by then is part of a text and must be discarded.
Status convert_module(ByteSource& module, const Options& options, TextBuffer& console,
                      TextBuffer& asm_text);

}  // namespace xm2t
