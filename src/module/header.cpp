/*
 * Takes header fields at fixed offsets through ModuleReader. check_header() stops at the first
 * field that is wrong or unreadable, leaving the later ones unfilled. read_later_fields() instead
 * goes on past a failed read, and fault_of_named_module() looks at the module again to reword a
 * fault already found.
 */
#include "module/header.h"

#include "module/xm_layout.h"
#include "util/errors.h"

namespace xm2t {
namespace {

// A module too short to hold the version byte reads as version 0, which the check then rejects
// as obsolete like any other wrong version.
bool read_version_low(ModuleReader& reader, std::uint8_t& version_low) {
  version_low = 0;
  if (reader.size() <= xm::kVersionOffset) return true;
  return reader.read_byte_at(xm::kVersionOffset, version_low);
}

}  // namespace

// The size counts from its own field, so a header_size of 276 puts the first pattern header at 60
// + 276 = 336.
std::uint64_t ModuleHeader::first_pattern_offset() const {
  return xm::kHeaderSizeOffset + header_size;
}

Status check_header(ModuleReader& reader, ModuleHeader& header) {
  header.fields_read = 0;
  std::uint8_t version_low = 0;
  if (!read_version_low(reader, version_low)) return reader.fault();
  if (static_cast<std::int8_t>(version_low) != xm::kSupportedVersionLow) {
    return errors::obsolete_version(static_cast<std::int8_t>(version_low));
  }

  std::uint8_t channels = 0;
  if (!reader.read_byte_at(xm::kChannelCountOffset, channels)) return reader.fault();
  // The byte is compared as signed, so values from 0x80 up turn negative: 0xFF goes to the error
  // as -1.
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
  // The song length counts as read only once it fits the header, so a rejected length leaves
  // fields_read at 0.
  header.fields_read = 1;

  if (!reader.read_u16_at(xm::kPatternCountOffset, header.pattern_count)) return reader.fault();
  header.fields_read = 2;

  if (!reader.read_byte_at(xm::kTempoOffset, header.tempo)) return reader.fault();
  header.fields_read = 3;
  return Status();
}

LaterHeaderFields read_later_fields(ModuleReader& reader) {
  LaterHeaderFields fields;
  std::uint16_t bpm = 0;
  // A failed read leaves its destination alone, so bpm and tempo stay empty while restart and
  // instruments stay 0.
  if (reader.read_u16_at(xm::kBpmOffset, bpm)) fields.bpm = bpm;
  reader.read_u16_at(xm::kRestartOffset, fields.restart);
  reader.read_u16_at(xm::kInstrumentCountOffset, fields.instruments);
  std::uint16_t tempo = 0;
  if (reader.read_u16_at(xm::kTempoOffset, tempo)) fields.tempo = tempo;
  return fields;
}

bool has_xm_signature(ModuleReader& reader) {
  for (std::size_t i = 0; i < xm::kSignature.size(); ++i) {
    std::uint8_t byte = 0;
    // A failed read counts as a mismatch, so a module shorter than the signature has none.
    if (!reader.read_byte_at(i, byte) || byte != static_cast<std::uint8_t>(xm::kSignature[i])) {
      return false;
    }
  }
  return true;
}

Status fault_of_named_module(ModuleReader& reader, const Status& fault, std::string_view name) {
  // The signature is tested first, so a short file of another kind is not reported as a module cut
  // short.
  if (!has_xm_signature(reader)) return errors::not_an_xm_module(name);
  if (reader.size() <= xm::kVersionOffset) {
    return errors::naming_module(errors::unexpected_end(xm::kVersionOffset), name);
  }
  return errors::naming_module(fault, name);
}

}  // namespace xm2t
