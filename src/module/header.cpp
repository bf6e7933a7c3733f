#include "module/header.h"

#include "module/xm_layout.h"

namespace xm2t {
namespace {

// A module too short to hold the version byte reads as version 0, which the check then rejects
// as obsolete like any other wrong version.
bool read_version_low(ModuleReader& reader, std::uint8_t& version_low) {
  version_low = 0;
  if (reader.size() <= xm::kVersionOffset) return true;
  return reader.read_byte_at(xm::kVersionOffset, version_low);
}

void report_line(TextBuffer* report, std::string_view label, std::int64_t value) {
  if (report) (*report << label).decimal(value) << '\n';
}

}  // namespace

std::uint64_t ModuleHeader::first_pattern_offset() const {
  return xm::kHeaderSizeOffset + header_size;
}

Status check_header(ModuleReader& reader, TextBuffer* report, ModuleHeader& header) {
  std::uint8_t version_low = 0;
  if (!read_version_low(reader, version_low)) return reader.fault();
  if (static_cast<std::int8_t>(version_low) != xm::kSupportedVersionLow) {
    return errors::obsolete_version(static_cast<std::int8_t>(version_low));
  }

  std::uint8_t channels = 0;
  if (!reader.read_byte_at(xm::kChannelCountOffset, channels)) return reader.fault();
  if (static_cast<std::int8_t>(channels) != static_cast<int>(xm::kChannels)) {
    return errors::wrong_channel_count(static_cast<std::int8_t>(channels));
  }

  if (!reader.read_u16_at(xm::kSongLengthOffset, header.song_length) ||
      !reader.read_u32_at(xm::kHeaderSizeOffset, header.header_size)) {
    return reader.fault();
  }
  // The order table lies inside the header; a song longer than the table would run on into the
  // pattern data.
  if (std::uint64_t{header.header_size} < xm::kHeaderFieldsBeforeOrders + header.song_length) {
    return errors::song_length_exceeds_header(header.song_length, header.header_size);
  }
  report_line(report, "song length:     ", header.song_length);

  if (!reader.read_u16_at(xm::kPatternCountOffset, header.pattern_count)) return reader.fault();
  report_line(report, "unique patterns: ", header.pattern_count);

  if (!reader.read_byte_at(xm::kTempoOffset, header.tempo)) return reader.fault();
  // Printed as the signed byte it is stored as, though used as an unsigned speed.
  report_line(report, "global tempo:    ", static_cast<std::int8_t>(header.tempo));
  return Status();
}

}  // namespace xm2t
