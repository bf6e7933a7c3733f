// Faults the converter reports, and the one place their console text is built.
#pragma once

#include <cstdint>
#include <string>

namespace xm2t {

// The outcome of a stage: success, or the first fault met, carrying its full console line.
class Status {
 public:
  Status() = default;  // success
  static Status fault(std::string line) { return Status(std::move(line)); }

  bool ok() const { return line_.empty(); }
  // The whole console line, "Error: " and line end included; empty on success.
  const std::string& line() const { return line_; }

 private:
  explicit Status(std::string line) : line_(std::move(line)) {}
  std::string line_;
};

namespace errors {
Status invalid_duty_argument();
Status cannot_open_module();
Status cannot_create_output();
Status cannot_write_output();
Status output_is_module();
Status obsolete_version(std::int8_t version_low);
Status wrong_channel_count(std::int8_t channels);
Status unexpected_end(std::uint64_t offset);
Status cannot_read_module(std::uint64_t offset);
Status song_length_exceeds_header(std::uint32_t song_length, std::uint32_t header_size);
Status corrupt_pattern_data(std::uint32_t pattern);
// `row` counts from 0 as a tracker shows it; `channel` from 1.
Status invalid_note(std::uint32_t note, std::uint32_t pattern, std::uint32_t row,
                    std::uint32_t channel);
}  // namespace errors

}  // namespace xm2t
