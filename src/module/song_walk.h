// The one walk over a song: its layout read once, then every pattern the order list uses, in
// pattern number order, row by row as the player will play it. The converter's writer turns the
// walk into the text of music.asm; the report tallies the same walk. Each rule of the format is
// applied here once: the first row's duty, the speed effect (in the row decoder), the silent rows
// of a pattern the module does not store.
#pragma once

#include <cstdint>
#include <optional>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/pattern_directory.h"
#include "module/row_decoder.h"
#include "util/status.h"

namespace xm2t {

// What the walk needs of a module: its header, where its patterns lie, and its order list.
struct Song {
  ModuleHeader header;
  PatternDirectory directory;
  OrderList orders;
};

// Told of the module's layout as it is read, so that a report of it stops where a fault stops the
// reading.
class LayoutListener {
 public:
  virtual ~LayoutListener() = default;
  // The header, once its checks have ended, whether or not they passed (`fields_read` tells).
  virtual void header_read(const ModuleHeader& header) = 0;
  // A pattern header, as the directory walk reads it.
  virtual void pattern_found(std::uint32_t number, const PatternLocation& location) = 0;
};

// Checks the header, walks the pattern directory and reads the order list, in that order.
Status read_song(ModuleReader& reader, Song& song, LayoutListener* listener = nullptr);

// Told of each step of the walk over the patterns.
class SongWatcher {
 public:
  virtual ~SongWatcher() = default;
  // Pattern `number` begins; `stored` is false for a number the module does not store, which
  // plays as `location.pattern_rows` silent rows.
  virtual void begin_pattern(std::uint32_t number, const PatternLocation& location,
                             bool stored) = 0;
  // The pattern's duty, told once its first row is decoded and before that row: the duty byte
  // of the first row's last entry that carries one, or the global duty when that is 0 or missing
  // (`source` then empty). A pattern without rows has no duty and no call.
  virtual void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) = 0;
  // Row `row` (from 0) decoded: the state before it and after it.
  virtual void row(std::uint32_t row, const RowState& before, const RowState& after) = 0;
  // The pattern's rows are done. A fault returned here ends the walk with it.
  virtual Status end_pattern() = 0;
  // Who is told of each entry as it is decoded, after the row state took it; null for nobody.
  virtual EntryWatcher* entry_watcher() { return nullptr; }
  // Whether it is told of every entry, or only of those RowDecoder tells by default.
  virtual bool watches_every_entry() const { return false; }
};

// Walks every pattern the order list uses. Stops at the first fault in a pattern's data, or at
// the first fault the watcher returns.
Status walk_song(ModuleReader& reader, const Song& song, std::uint8_t global_duty,
                 SongWatcher& watcher);

}  // namespace xm2t
