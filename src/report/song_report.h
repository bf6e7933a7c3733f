// What the player will make of a module: the song's size in the target's memory, what it will not
// play, and what it will play differently from the tracker. The converter's core reads the module;
// the report only looks.
#pragma once

#include <cstdint>

#include "module/byte_source.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

// Writes the report on `module` to `out`, taking `global_duty` for the patterns that set no duty.
// When the converter would fail on the module, returns its fault and writes nothing.
Status write_song_report(ByteSource& module, std::uint8_t global_duty, TextBuffer& out);

// Writes the converter's fault `status` on `module` to `out`, and a second line when the file does
// not even start as every XM module does, with "Extended Module: ".
void write_report_fault(const Status& status, ByteSource& module, TextBuffer& out);

}  // namespace xm2t
