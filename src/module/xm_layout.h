// Where the converter finds what it uses in an Extended Module (XM 1.04). Multi-byte fields are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xm2t::xm {

// Every XM module starts with these bytes; the converter itself never reads them.
inline constexpr std::string_view kSignature = "Extended Module: ";

// Module header, offsets from the start of the file.
inline constexpr std::uint64_t kHeaderSizeOffset = 60;       // 32-bit, counted from this offset
inline constexpr std::uint64_t kVersionOffset = 58;          // low byte of the version; 4 for 1.04
inline constexpr std::uint64_t kSongLengthOffset = 64;       // 16-bit number of orders in use
inline constexpr std::uint64_t kChannelCountOffset = 68;     // low byte of the channel count
inline constexpr std::uint64_t kPatternCountOffset = 70;     // 16-bit number of stored patterns
inline constexpr std::uint64_t kRestartOffset = 66;          // 16-bit restart position
inline constexpr std::uint64_t kInstrumentCountOffset = 72;  // 16-bit number of instruments
inline constexpr std::uint64_t kTempoOffset = 76;       // low byte of the default tempo (speed)
inline constexpr std::uint64_t kBpmOffset = 78;         // 16-bit default BPM
inline constexpr std::uint64_t kOrderTableOffset = 80;  // one byte per order entry
// Fields only a program that writes a module needs: the module's name, the byte after it, the
// name of the tracker that saved it, and the flags (bit 0: linear frequency table).
inline constexpr std::uint64_t kModuleNameOffset = 17;
inline constexpr std::size_t kNameBytes = 20;  // of the module name and the tracker name
inline constexpr std::uint8_t kAfterModuleName = 0x1A;
inline constexpr std::uint64_t kTrackerNameOffset = 38;
inline constexpr std::uint64_t kFlagsOffset = 74;
inline constexpr std::uint16_t kVersion = 0x0104;
// FastTracker 2's order table, and so its header size counted from offset 60.
inline constexpr std::uint32_t kOrderTableEntries = 256;

inline constexpr std::int8_t kSupportedVersionLow = 4;
inline constexpr unsigned kChannels = 4;
// The header size counts the fields from offset 60 up to the order table, then the table.
inline constexpr std::uint64_t kHeaderFieldsBeforeOrders = kOrderTableOffset - kHeaderSizeOffset;

// Pattern header, offsets from its start. Byte 4, the packing type, means nothing to the converter.
inline constexpr std::uint64_t kPatternHeaderLengthOffset = 0;  // 32-bit
inline constexpr std::uint64_t kPatternRowsOffset = 5;          // 16-bit
inline constexpr std::uint64_t kPatternPackedSizeOffset = 7;    // 16-bit
// FastTracker 2 reads a shorter declared header length as this.
inline constexpr std::uint32_t kMinPatternHeaderLength = 9;

// Pattern data. An entry whose first byte has the mask bit set lists only the fields whose bits
// are set, in this order; any other entry is the five fields in full.
inline constexpr std::uint8_t kMaskBit = 0x80;
inline constexpr std::uint8_t kHasNote = 0x01;
inline constexpr std::uint8_t kHasInstrument = 0x02;
inline constexpr std::uint8_t kHasVolume = 0x04;
inline constexpr std::uint8_t kHasEffectType = 0x08;
inline constexpr std::uint8_t kHasEffectParam = 0x10;
inline constexpr unsigned kUnpackedEntryBytes = 5;

inline constexpr std::uint8_t kKeyOff = 97;
inline constexpr std::uint8_t kHighestNote = 97;

// Effect types. F sets the speed when its parameter is below 0x20 (above, it sets the BPM); B, D
// and E's pattern loop and pattern delay change the tracker's way through the song, which the
// player does not follow.
inline constexpr std::uint8_t kPositionJumpEffect = 0x0B;
inline constexpr std::uint8_t kPatternBreakEffect = 0x0D;
inline constexpr std::uint8_t kExtendedEffect = 0x0E;  // its parameter's high digit is a command
inline constexpr std::uint8_t kSetSpeedEffect = 0x0F;
inline constexpr std::uint8_t kSpeedParamLimit = 0x20;
// Commands of effect E.
inline constexpr std::uint8_t kPatternLoopCommand = 0x6;
inline constexpr std::uint8_t kPatternDelayCommand = 0xE;
inline constexpr std::uint8_t kNoteDelayCommand = 0xD;
inline constexpr std::uint8_t kNoteCutCommand = 0xC;
inline constexpr std::uint8_t kSetVolumeEffect = 0x0C;
inline constexpr std::uint8_t kKeyOffEffect = 0x14;  // K
// The volume column's set-volume commands: volume 0 to 64.
inline constexpr std::uint8_t kSetVolumeLow = 0x10;
inline constexpr std::uint8_t kSetVolumeHigh = 0x50;

// Order entries are bytes, so only pattern numbers below this can be in use.
inline constexpr std::uint32_t kOrderablePatterns = 256;
// FastTracker 2 leaves trailing empty patterns out of the file, and an order entry naming a
// pattern the module does not store plays as an empty pattern of this many rows.
inline constexpr std::uint16_t kUnstoredPatternRows = 64;

}  // namespace xm2t::xm
