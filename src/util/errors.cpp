/*
 * Builds the console text for the faults of the converter and of the module report. Most faults
 * become a Status whose line error_line() wraps in the shared prefix and line end; the
 * out-of-memory and internal-fault texts are whole literals instead, because they have to be
 * usable when allocation fails. Some lines name music.xm, and naming_module() can swap in another
 * file name afterwards, so the code that meets the fault need not know what the file is called.
 */
#include "util/errors.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace xm2t::errors {
namespace {

// The converter reads no other file.
constexpr std::string_view kModuleName = "music.xm";

// Takes the text without prefix or line end. A Status with an empty line means success, so the
// prefix also keeps a fault from being mistaken for one.
Status error_line(std::string_view text) {
  std::string line = "Error: ";
  line += text;
  line += '\n';
  return Status::fault(std::move(line));
}

}  // namespace

Status invalid_duty_argument() {
  return error_line("Invalid argument for global duty setting.");
}

Status cannot_open_module() {
  return error_line("Could not open music.xm");
}

Status cannot_open_file(std::string_view name, std::string_view reason) {
  return error_line("Could not open " + std::string(name) + " (" + std::string(reason) + ")");
}

Status cannot_create_output() {
  return error_line("Could not create music.asm - need to set write permission?");
}

// run_stages() also reports this when the conversion itself went well but the last flush or
// finish_output() failed.
Status cannot_write_output() {
  return error_line("Could not write music.asm");
}

Status output_is_module() {
  return error_line("music.asm is the same file as music.xm");
}

Status output_is_standard_output() {
  return error_line("music.asm is the same file as standard output");
}

Status output_is_standard_error() {
  return error_line("music.asm is the same file as standard error");
}

Status module_is_standard_output() {
  return error_line("music.xm is the same file as standard output");
}

Status module_is_standard_error() {
  return error_line("music.xm is the same file as standard error");
}

// The view is of a literal, so it stays valid for the whole run. The prefix and line end are
// spelled out because error_line() would allocate.
std::string_view out_of_memory_line() {
  return "Error: Not enough memory to convert music.xm\n";
}

std::string_view internal_fault_line() {
  return "Error: The conversion of music.xm failed unexpectedly\n";
}

bool memory_to_run() {
  // More than the runtime's reserve for throwing (some 70 KiB), which it takes before main(), and
  // less than the C library's threshold for a block of its own (128 KiB): freeing such a block
  // would raise the threshold for good and keep later large blocks in the heap.
  constexpr std::size_t kProbeBytes = 96 * 1024;
  void* const probe = std::malloc(kProbeBytes);
  std::free(probe);
  return probe != nullptr;
}

std::string_view report_out_of_memory_line() {
  return "Error: Not enough memory to read the module\n";
}

std::string_view report_internal_fault_line() {
  return "Error: The reading of the module failed unexpectedly\n";
}

Status obsolete_version(std::int8_t version_low) {
  // std::to_string takes the std::int8_t as an int, so 3 gives "1.03" and not a character with
  // code 3.
  return error_line("Obsolete XM version 1.0" + std::to_string(version_low) + ", v1.04 required");
}

Status wrong_channel_count(std::int8_t channels) {
  return error_line("XM has " + std::to_string(channels) + " channels instead of 4");
}

Status unexpected_end(std::uint64_t offset) {
  // The line must hold kModuleName unchanged, as naming_module() finds the name by searching for
  // it.
  return error_line("Unexpected end of " + std::string(kModuleName) + " at offset " +
                    std::to_string(offset));
}

Status cannot_read_module(std::uint64_t offset) {
  return error_line("Could not read " + std::string(kModuleName) + " at offset " +
                    std::to_string(offset));
}

Status not_an_xm_module(std::string_view name) {
  return error_line(std::string(name) +
                    " is not an XM module: an XM module starts with \"Extended Module: \".");
}

Status naming_module(const Status& fault, std::string_view name) {
  const std::string& line = fault.line();
  const std::size_t at = line.find(kModuleName);
  // A line without the name comes back as it is, such as "Pattern 3 data is corrupt".
  if (at == std::string::npos || name == kModuleName) return fault;
  // Replaces the first occurrence only: for song.xm, "Unexpected end of music.xm at offset 80"
  // becomes "Unexpected end of song.xm at offset 80".
  return Status::fault(line.substr(0, at) + std::string(name) +
                       line.substr(at + kModuleName.size()));
}

Status song_length_exceeds_header(std::uint32_t song_length, std::uint32_t header_size) {
  return error_line("XM song length " + std::to_string(song_length) +
                    " does not fit in header size " + std::to_string(header_size));
}

Status corrupt_pattern_data(std::uint32_t pattern) {
  return error_line("Pattern " + std::to_string(pattern) + " data is corrupt");
}

Status invalid_note(std::uint32_t note, std::uint32_t pattern, std::uint32_t row,
                    std::uint32_t channel) {
  return error_line("Invalid note " + std::to_string(note) + " in pattern " +
                    std::to_string(pattern) + ", row " + std::to_string(row) + ", channel " +
                    std::to_string(channel));
}

}  // namespace xm2t::errors
