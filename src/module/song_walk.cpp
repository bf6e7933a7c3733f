/*
 * Fills a Song from a module, then replays its used patterns to a watcher, one decoded row at a
 * time. The Song must be read before it is walked: its order list picks the patterns and its
 * directory places them. Each pattern gets a new PatternRows, so state and duty start afresh.
 */
#include "module/song_walk.h"

#include <span>
#include <utility>

#include "module/xm_layout.h"

namespace xm2t {
namespace {

Status walk_pattern(ModuleReader& reader, std::uint32_t number, const PatternLocation& location,
                    std::uint8_t tempo, std::uint8_t global_duty, SongWatcher& watcher) {
  PatternRows rows(reader, number, location, tempo);
  if (!rows.readable()) return reader.fault();
  // Set before row 0 is decoded, or that row's entries would go untold.
  rows.decoder().watch(watcher.entry_watcher(), watcher.watches_every_entry());
  RowState before = rows.initial_state();
  for (std::uint32_t row = 0; row < location.pattern_rows; ++row) {
    // Decoding into a copy keeps the earlier state for the watcher; at a fault the incomplete copy
    // is dropped.
    RowState after = before;
    if (!rows.decode_row(row, after)) return rows.fault();
    // Only the first row's entries decide the duty; later ones come too late for the player.
    if (row == 0) watcher.pattern_duty(rows.duty(global_duty), rows.duty_source());
    watcher.row(row, before, after);
    before = after;
  }
  return Status();
}

}  // namespace

Status read_song(ModuleReader& reader, Song& song, LayoutListener* listener) {
  Status status = check_header(reader, song.header);
  if (listener) listener->header_read(song.header);
  if (!status.ok()) return status;
  std::function<void(std::uint32_t, const PatternLocation&)> found;
  if (listener) {
    found = [listener](std::uint32_t number, const PatternLocation& location) {
      listener->pattern_found(number, location);
    };
  }
  status = build_directory(reader, song.header, found, song.directory);
  if (!status.ok()) return status;
  return song.orders.read(reader, song.header);
}

Status walk_song(ModuleReader& reader, const Song& song, std::uint8_t global_duty,
                 SongWatcher& watcher, const std::bitset<xm::kOrderablePatterns>* passed_over) {
  for (std::uint32_t number = 0; number < xm::kOrderablePatterns; ++number) {
    if (!song.orders.pattern_in_use(number)) continue;
    if (passed_over && passed_over->test(number)) continue;
    const PatternLocation location = song.directory.location(number);
    watcher.begin_pattern(number, location, song.directory.stores(number));
    // A fault here leaves the watcher with a begun pattern that gets no end_pattern().
    Status status = walk_pattern(reader, number, location, song.header.tempo, global_duty, watcher);
    if (!status.ok()) return status;
    status = watcher.end_pattern();
    if (!status.ok()) return status;
  }
  return Status();
}

// Relies on the members' declaration order: data_ precedes readable_, whose initializer fills it,
// and decoder_ comes last to take the filled view.
PatternRows::PatternRows(ModuleReader& reader, std::uint32_t number,
                         const PatternLocation& location, std::uint8_t tempo)
    : number_(number),
      location_(location),
      tempo_(tempo),
      readable_(reader.view_at(location.data_start, location.packed_size, data_)),
      decoder_(number, location, data_) {}

// The new decoder also drops any fault and the watcher, so watch() is needed again to be told of
// entries.
void PatternRows::start_again() {
  decoder_ = RowDecoder(number_, location_, data_);
}

std::optional<DutySource> PatternRows::duty_source() const {
  // A stored 0 counts as no duty: with global duty 2, duty() gives 2 and no entry is its source.
  if (decoder_.pattern_duty() == 0) return std::nullopt;
  return decoder_.duty_source();
}

}  // namespace xm2t
