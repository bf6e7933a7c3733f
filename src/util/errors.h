// Faults the programs report, and the one place their console text is built.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/status.h"

namespace xm2t {

namespace errors {
Status invalid_duty_argument();
Status cannot_open_module();
// A module the report was asked to read by name, and the system's reason.
Status cannot_open_file(std::string_view name, std::string_view reason);
Status cannot_create_output();
Status cannot_write_output();
Status output_is_module();
Status output_is_standard_output();
Status output_is_standard_error();
// Standard output or error appends to music.xm itself (`xm2tarvelin >> music.xm`).
Status module_is_standard_output();
Status module_is_standard_error();
// When memory runs out, or anything else escapes the conversion. The lines are built without
// allocating, for a run that has no memory left.
std::string_view out_of_memory_line();
std::string_view internal_fault_line();
// Whether memory can still be had at the start of a run. Where it cannot, the C++ runtime may have
// had none for its reserve either, and a std::bad_alloc could not even be thrown: the program
// would end without its memory line. Asked first, so that such a run fails with that line.
bool memory_to_run();
// The same for the report on a module.
std::string_view report_out_of_memory_line();
std::string_view report_internal_fault_line();
Status obsolete_version(std::int8_t version_low);
Status wrong_channel_count(std::int8_t channels);
Status unexpected_end(std::uint64_t offset);
Status cannot_read_module(std::uint64_t offset);
Status song_length_exceeds_header(std::uint32_t song_length, std::uint32_t header_size);
Status corrupt_pattern_data(std::uint32_t pattern);
// A file that does not start as an XM module does, for a program that reads any file.
Status not_an_xm_module(std::string_view name);
// `fault`, whose line names music.xm, told of the file `name` instead, for a program that reads a
// module under any name.
Status naming_module(const Status& fault, std::string_view name);
// `row` counts from 0 as a tracker shows it; `channel` from 1.
Status invalid_note(std::uint32_t note, std::uint32_t pattern, std::uint32_t row,
                    std::uint32_t channel);
}  // namespace errors

}  // namespace xm2t
