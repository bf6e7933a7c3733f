#include "module/song_walk.h"

#include <span>

#include "module/xm_layout.h"

namespace xm2t {
namespace {

Status walk_pattern(ModuleReader& reader, std::uint32_t number, const PatternLocation& location,
                    std::uint8_t tempo, std::uint8_t global_duty, SongWatcher& watcher) {
  std::span<const std::uint8_t> data;
  if (!reader.view_at(location.data_start, location.packed_size, data)) return reader.fault();
  RowDecoder decoder(number, location, data);
  decoder.watch(watcher.entry_watcher(), watcher.watches_every_entry());
  RowState before = RowDecoder::initial_state(tempo);
  for (std::uint32_t row = 0; row < location.pattern_rows; ++row) {
    RowState after = before;
    if (!decoder.decode_row(row, after)) return decoder.fault();
    if (row == 0) {
      // Only the first row's entries decide the duty; later ones come too late for the player.
      const std::uint8_t duty = decoder.pattern_duty();
      if (duty != 0) {
        watcher.pattern_duty(duty, decoder.duty_source());
      } else {
        watcher.pattern_duty(global_duty, std::nullopt);
      }
    }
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
                 SongWatcher& watcher) {
  for (std::uint32_t number = 0; number < xm::kOrderablePatterns; ++number) {
    if (!song.orders.pattern_in_use(number)) continue;
    const PatternLocation location = song.directory.location(number);
    watcher.begin_pattern(number, location, song.directory.stores(number));
    Status status = walk_pattern(reader, number, location, song.header.tempo, global_duty, watcher);
    if (!status.ok()) return status;
    status = watcher.end_pattern();
    if (!status.ok()) return status;
  }
  return Status();
}

}  // namespace xm2t
