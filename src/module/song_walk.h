// The one walk over a song: its layout read once, then every pattern the order list uses, in
// pattern number order, row by row as the player will play it. The converter's writer turns the
// walk into the text of music.asm; the report tallies the same walk. Each rule of the format is
// applied here once: the first row's duty, the speed effect (in the row decoder), the silent rows
// of a pattern the module does not store.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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

// The converter's duty for a pattern whose first row's duty byte is `stored` (RowDecoder's
// pattern_duty()): that byte, or the global duty where it is 0, which the first row also gives
// where it carries none.
constexpr std::uint8_t converter_duty(std::uint8_t stored, std::uint8_t global_duty) {
  return stored != 0 ? stored : global_duty;
}

// A pattern's rows as the converter reads them, from the first on: how every reader opens a
// pattern's data and decodes it, and asks its duty.
class PatternRows {
 public:
  // Pattern `number`, stored at `location`, of a module of tempo `tempo`. Not readable() where its
  // data cannot be viewed: `reader`'s fault() tells why.
  PatternRows(ModuleReader& reader, std::uint32_t number, const PatternLocation& location,
              std::uint8_t tempo);
  // No pattern: nothing readable.
  PatternRows() : decoder_(0, PatternLocation{}, {}) {}
  bool readable() const { return readable_; }

  // The state before the first row.
  RowState initial_state() const { return RowDecoder::initial_state(tempo_); }
  // Decodes row `row` on top of `state`, which holds the state after the row before it; false at
  // a fault, which fault() tells.
  bool decode_row(std::uint32_t row, RowState& state) { return decoder_.decode_row(row, state); }
  const Status& fault() const { return decoder_.fault(); }
  // Back to before the first row.
  void start_again();
  // For a reader that watches the entries or goes back to a row it decoded before.
  RowDecoder& decoder() { return decoder_; }

  // Once the first row is decoded: the duty the converter gives the pattern, and the entry that
  // carries it (none where it takes `global_duty`).
  std::uint8_t duty(std::uint8_t global_duty) const {
    return converter_duty(decoder_.pattern_duty(), global_duty);
  }
  std::optional<DutySource> duty_source() const;

 private:
  std::uint32_t number_ = 0;
  PatternLocation location_;
  std::uint8_t tempo_ = 0;
  std::span<const std::uint8_t> data_;
  bool readable_ = false;
  RowDecoder decoder_;
};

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

// Tells each of several views every step of the walk, in the order given: one watcher made of
// them, so that combining views needs no forwarder written by hand, which could miss a call. Each
// view is told directly, its own class known here, so that combining costs no call of its own. A
// view that is an EntryWatcher is told of the entries itself, every entry or those RowDecoder
// tells by default, as it asks.
template <typename... Views>
class SongWatchers final : public SongWatcher, private EntryWatcher {
 public:
  // The views must outlive this.
  explicit SongWatchers(Views&... views) : views_(&views...) {}

  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override {
    each([&](auto& view) { view.begin_pattern(number, location, stored); });
  }
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override {
    each([&](auto& view) { view.pattern_duty(duty, source); });
  }
  void row(std::uint32_t row, const RowState& before, const RowState& after) override {
    each([&](auto& view) { view.row(row, before, after); });
  }
  // The first fault of the views, each told.
  Status end_pattern() override {
    Status first;
    each([&](auto& view) {
      Status status = view.end_pattern();
      if (first.ok()) first = std::move(status);
    });
    return first;
  }
  EntryWatcher* entry_watcher() override {
    return (std::is_base_of_v<EntryWatcher, Views> || ...) ? this : nullptr;
  }
  bool watches_every_entry() const override {
    bool every = false;
    each([&](const auto& view) { every = every || view.watches_every_entry(); });
    return every;
  }

 private:
  void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) override {
    each([&](auto& view) {
      using View = std::remove_cvref_t<decltype(view)>;
      if constexpr (std::is_base_of_v<EntryWatcher, View>) {
        if (view.watches_every_entry() || told_by_default(row, fields)) {
          view.View::entry(row, channel, fields);
        }
      }
    });
  }
  template <typename Call>
  void each(Call call) const {
    std::apply([&](auto*... view) { (call(*view), ...); }, views_);
  }

  std::tuple<Views*...> views_;
};

// Rows after the first of a pattern, or of a song's patterns, counted by the channels whose notes
// change on them as the converter reads them (the index, bit c - 1 for channel c): all that the
// size of a pattern's block depends on besides its first row, which carries every channel.
using ChangeCounts = std::array<std::uint64_t, 1u << xm::kChannels>;

// The patterns another reading took in whole, from the first row to the last of those stored,
// with no fault, and their rows by change: what the walk would find of them, so that a walk
// for the faults and the size can pass over them.
class PatternsReadWhole {
 public:
  bool has(std::uint32_t number) const { return read_[number]; }
  const ChangeCounts& rows_by_change(std::uint32_t number) const { return rows_[number]; }
  const std::bitset<xm::kOrderablePatterns>& patterns() const { return read_; }
  void add(std::uint32_t number, const ChangeCounts& rows) {
    read_[number] = true;
    rows_[number] = rows;
  }

 private:
  std::bitset<xm::kOrderablePatterns> read_;
  std::array<ChangeCounts, xm::kOrderablePatterns> rows_{};
};

// Walks every pattern the order list uses, but for those in `passed_over`. Stops at the first
// fault in a pattern's data, or at the first fault the watcher returns.
Status walk_song(ModuleReader& reader, const Song& song, std::uint8_t global_duty,
                 SongWatcher& watcher,
                 const std::bitset<xm::kOrderablePatterns>* passed_over = nullptr);

}  // namespace xm2t
