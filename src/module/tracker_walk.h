// The song as FastTracker 2 plays it: the order list followed row by row with its position jumps,
// pattern breaks, pattern loops, pattern delays, speeds and restart position, the notes that go
// on sounding from one pattern into the next, and the speed that carries over. The player follows
// none of this: it plays every row of every listed pattern in order, each pattern from the
// module's tempo and from silence. Whatever tells the two apart walks the song through here.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "module/header.h"
#include "module/instrument_sounds.h"
#include "module/row_decoder.h"
#include "module/song_walk.h"
#include "module/xm_layout.h"
#include "util/select.h"

namespace xm2t {

// Whether an effect changes the tracker's way through the song or a row's length: a position jump,
// a pattern break, a pattern loop or a pattern delay.
constexpr bool changes_song_flow(std::uint8_t effect, std::uint8_t param) {
  const unsigned command = param >> 4;
  return effect == xm::kPositionJumpEffect || effect == xm::kPatternBreakEffect ||
         (effect == xm::kExtendedEffect &&
          (command == xm::kPatternLoopCommand || command == xm::kPatternDelayCommand));
}

// Effect 0 with a parameter: an arpeggio, which plays the note and the notes x and y semitones
// above it by turns within the row.
constexpr bool is_arpeggio(std::uint8_t effect, std::uint8_t param) {
  return effect == 0 && param != 0;
}

// A channel's entry as the tracker reads it, and what it does: asked here, never worked out again
// from its fields.
struct TrackerEntry {
  bool has_note = false;  // the entry stores a note field
  // As stored: 0 (no note to the tracker, also where the entry stores none), 1-96, or key off.
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;

  // Without its instrument and volume, which neither the song's flow nor its notes depend on: for
  // the walks that ask every entry of a song, where each field read counts.
  static TrackerEntry note_and_effect(const EntryFields& fields) {
    return TrackerEntry{fields.has(EntryFields::kNote),     fields.value(EntryFields::kNote), 0, 0,
                        fields.value(EntryFields::kEffect), fields.value(EntryFields::kParam)};
  }
  static TrackerEntry from(const EntryFields& fields) {
    return TrackerEntry{fields.has(EntryFields::kNote),         fields.value(EntryFields::kNote),
                        fields.value(EntryFields::kInstrument), fields.value(EntryFields::kVolume),
                        fields.value(EntryFields::kEffect),     fields.value(EntryFields::kParam)};
  }

  // Its note, instrument and volume alone.
  TrackerEntry without_effect() const { return TrackerEntry{has_note, note, instrument, volume}; }
  // No effect, nor a parameter: most entries of a song, for which every question about the effect
  // is answered by this one.
  bool effect_free() const { return (effect | param) == 0; }
  // A note or a key off, which the tracker takes; a stored 0 it does not.
  bool tracker_takes_note() const { return note != 0; }
  // A stored note of 0, which the player takes for silence and the tracker passes over.
  bool stores_zero_note() const { return has_note & (note == 0); }
  // Effect F below 0x20: the row's speed, which the converter takes; 0 stops the tracker.
  bool sets_speed() const { return is_speed_effect(effect, param); }
  bool stops_tracker() const { return sets_speed() && param == 0; }
  // Effect F from 0x20: the BPM, which the player does not have.
  bool sets_bpm() const { return effect == xm::kSetSpeedEffect && !sets_speed(); }
  bool changes_flow() const { return changes_song_flow(effect, param); }
  bool arpeggio() const { return is_arpeggio(effect, param); }
  // What the entry's own effect does to its channel within the row, and from which tick: EDx with
  // x above 0 on an entry with a note or a key off starts them at tick x; ECx cuts the note (its
  // volume 0) from tick x; Kxx keys it off at tick xx. Tick 0 is the row's first.
  enum class TickChange : std::uint8_t { kNone, kNoteDelay, kNoteCut, kKeyOff };
  // Two bytes, so that it is handed over in a register: an event met on every entry of a song.
  struct TickEvent {
    TickChange change = TickChange::kNone;
    std::uint8_t tick = 0;

    bool none() const { return change == TickChange::kNone; }
  };
  TickEvent tick_event() const {
    const auto low = static_cast<std::uint8_t>(param & 0x0Fu);
    if (extended(xm::kNoteDelayCommand) && tracker_takes_note() && low != 0) {
      return {TickChange::kNoteDelay, low};
    }
    if (extended(xm::kNoteCutCommand)) return {TickChange::kNoteCut, low};
    if (effect == xm::kKeyOffEffect) return {TickChange::kKeyOff, param};
    return {};
  }
  // Its tick event, where it comes after the first tick of a row of `speed` ticks; none() else.
  TickEvent tick_event_within(unsigned speed) const {
    const TickEvent event = tick_event();
    if (event.none() || event.tick == 0 || event.tick >= speed) return {};
    return event;
  }
  // The tick a note delay starts the entry's note or key off at; 0 for none.
  unsigned note_delay() const {
    const TickEvent event = tick_event();
    return event.change == TickChange::kNoteDelay ? event.tick : 0;
  }
  // The volume the volume column (0x10-0x50) or effect C sets; none where neither does.
  std::optional<unsigned> column_volume() const {
    if (!column_sets_volume()) return std::nullopt;
    return volume - xm::kSetVolumeLow;
  }
  // Whether the volume column sets the volume: one comparison for both ends of its range.
  bool column_sets_volume() const {
    return volume - unsigned{xm::kSetVolumeLow} <= unsigned{xm::kSetVolumeHigh - xm::kSetVolumeLow};
  }
  std::optional<unsigned> effect_volume() const {
    if (effect != xm::kSetVolumeEffect) return std::nullopt;
    return param;
  }

 private:
  bool extended(unsigned command) const {
    return effect == xm::kExtendedEffect && param >> 4 == command;
  }
};
using TrackerRow = std::array<TrackerEntry, xm::kChannels>;

// The note each channel is sounding: 0 for none, else 1-96.
using Sounding = std::array<std::uint8_t, xm::kChannels>;

// What a channel sounds after a stored note other than 0: that note, or silence after a key off.
constexpr std::uint8_t sounding_after(std::uint8_t note) {
  return note == xm::kKeyOff ? 0 : note;
}

struct TrackerSong;

// What FastTracker 2 keeps of a channel to know whether its note is heard: a one-bit voice plays
// the note or silence, so a volume counts only as 0 or not. Volume slides, envelopes and samples
// that end are not followed.
struct Voice {
  std::uint8_t pitch = 0;  // the last note (1-96), which a key off leaves; 0 before any
  bool quiet = false;      // its volume is 0
  bool released = false;   // keyed off on an instrument with a volume envelope: it fades
  // The channel's instrument, one the module has. Before any, a key off only ends the note, as
  // the player takes it: what the volume is there is not known (FastTracker 2 plays nothing).
  const InstrumentSound* sound = nullptr;
  // The sample the last note struck: none (it plays nothing), or of volume 0, which an
  // instrument number gives the channel.
  bool sample_empty = false;
  bool sample_quiet = false;
  // What the player's reading plays: the last note, none after a key off; volume aside.
  std::uint8_t unvoiced = 0;
  // A note or a key off has been taken in this visit: the player, which starts every pattern
  // silent, plays `unvoiced` only then.
  bool struck = false;

  // Asked of every voice on every row: written with bit operations, which compile to no branch.
  bool silenced() const { return quiet | released | sample_empty; }
  // The tracker's volume makes it play otherwise than the player's reading of the pattern.
  bool heard_otherwise() const {
    const std::uint8_t note = heard();
    return (note != unvoiced) & (struck | (note != 0));
  }
  std::uint8_t heard() const { return silenced() ? 0 : pitch; }
  // What the entry does on its row's first tick: its note, instrument and volume column but for a
  // delayed note, its effect C, and a note cut or key off effect of that tick.
  void start_row(const TrackerEntry& entry, const TrackerSong& song);
  // The entry's note delay, note cut or key off effect where it comes later within a row of
  // `speed` ticks; false where none comes.
  bool within_row(const TrackerEntry& entry, unsigned speed, const TrackerSong& song);
  // Whether it sounds as `other` does, and will whatever entries follow.
  bool sounds_as(const Voice& other) const {
    return pitch == other.pitch && quiet == other.quiet && released == other.released &&
           sound == other.sound && sample_empty == other.sample_empty &&
           sample_quiet == other.sample_quiet;
  }
  // The entry's note, instrument and volume column, where they start (at a note delay's tick).
  void take(const TrackerEntry& entry, const TrackerSong& song);
  // A key off, by a note or by effect K: silent at once (an envelope's fading is not followed).
  void key_off() {
    if (!sound) {
      pitch = 0;
    } else {
      (sound->volume_envelope ? released : quiet) = true;
    }
  }
};
using Voices = std::array<Voice, xm::kChannels>;

// The note a channel sounding `note` (1-96, or 0 for silence) plays on tick `tick` of a row of
// `speed` ticks with arpeggio `param`, in FastTracker 2's order, which counts the ticks left in
// the row: tick 0 the note; then with s ticks left, below 16 the note, +x, +y for s mod 3 = 0, 1,
// 2; at 16 the note; above 16, +y. A pattern delay's repeats are taken to count from their own
// tick 0 (not established against FastTracker 2). A note past the last one stays the note.
constexpr std::uint8_t arpeggio_note(std::uint8_t note, std::uint8_t param, unsigned speed,
                                     std::uint64_t tick) {
  const unsigned in_row = speed == 0 ? 0 : static_cast<unsigned>(tick % speed);
  if (note == 0 || param == 0 || in_row == 0) return note;
  const unsigned left = speed - in_row;
  unsigned above = 0;
  if (left > 16) {
    above = param & 0x0Fu;
  } else if (left < 16) {
    const unsigned turn = left % 3;
    above = turn == 1 ? param >> 4 : turn == 2 ? param & 0x0Fu : 0;
  }
  const unsigned played = note + above;
  return played < xm::kKeyOff ? static_cast<std::uint8_t>(played) : note;
}

// An order entry as the tracker enters it.
struct TrackerVisit {
  std::uint64_t index = 0;  // the visits before it in the pass
  std::uint32_t order = 0;
  std::uint8_t pattern = 0;
  std::uint32_t row = 0;    // the row the tracker enters at
  std::uint32_t rows = 0;   // the pattern's rows to the tracker
  std::uint16_t speed = 0;  // the speed it enters at
  Sounding sounding{};      // the notes still sounding as it enters
  // The channels' voices as it enters: whether a note heard there is, its instrument and volume
  // carried in.
  Voices voices{};
  TrackerRow first_row{};  // the pattern's row 0, where the player always starts it
  std::uint8_t duty = 0;   // the converter's duty byte of the pattern, from row 0; 0 for none
};

// A row as the tracker plays it.
struct PlayedRow {
  std::uint32_t row = 0;
  const TrackerRow* entries = nullptr;
  std::uint16_t speed = 0;  // after the row's own speed effect
  unsigned delay = 0;   // a pattern delay's extra times: the row lasts speed * (1 + delay) ticks
  Sounding sounding{};  // the notes sounding once the row has started them
  // Per channel, the tick of a note delay, a note cut or a key off effect, 0 for none: from there
  // the channel sounds `changed_to`. One at or past the row's speed never comes, and is none here.
  std::array<std::uint8_t, xm::kChannels> changes_from{};
  Sounding changed_to{};
  // Bit c - 1 for channel c: its volume makes the tracker play otherwise than the player reads
  // the pattern (silent where a note is held, or heard again after a key off), at some tick of
  // the row.
  unsigned by_volume = 0;

  std::uint64_t ticks() const { return std::uint64_t{speed} * (1u + delay); }
  // The notes the row sounds on its tick `tick`, its note delays and arpeggios played.
  Sounding notes_at(std::uint64_t tick) const;
  // Whether its notes change within it.
  bool changes_within() const;
};

// Where something of the tracker's pass is met.
struct PassPlace {
  std::uint32_t order = 0;
  std::uint32_t pattern = 0;
  std::uint32_t row = 0;
  unsigned channel = 0;     // from 1; 0 where none applies
  std::uint16_t value = 0;  // the note, or the speed
};

// Told of one pass of the tracker, visit by visit and row by row.
class TrackerListener {
 public:
  virtual ~TrackerListener() = default;
  // The pass starts (again, after a first try that the walk could not finish in bounded memory:
  // whatever was told before is to be forgotten).
  virtual void begin_pass() = 0;
  // A visit begins; the last call of a pass that loops enters the visit it comes back to, with
  // what the tracker carries into it this time, and no rows follow.
  virtual void enter(const TrackerVisit& visit) = 0;
  // Row `row` of the visit stores a note field of 0 on channel `channel` (from 1) while it sounds
  // `held`: the player silences the channel there, the tracker plays on. `times` counts this one
  // and the later ones of the visit on that channel under the same note, told at once.
  virtual void zero_note(const TrackerVisit& visit, std::uint32_t row, unsigned channel,
                         std::uint8_t held, std::uint64_t times) = 0;
  // The visit reaches row `row`, whose speed 0 stops the tracker there: it lasts no tick, and the
  // leave() that follows is the pass's last.
  virtual void stopped(const TrackerVisit&, std::uint32_t /*row*/) {}
  // The visit played rows `lowest` to `last` (every row between at least once; after stopped(),
  // every row but `last`) and leaves the pattern after `last`.
  virtual void leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) = 0;
  // The visit played a row. Told only by a pass that takes no straight plays, and not of the row
  // whose speed 0 stops the tracker, which lasts no tick.
  virtual void row_played(const TrackerVisit&, const PlayedRow&) {}
};

// One pass of the tracker through the song: from the first row until it enters an order entry at
// a row, with every channel's pattern loop row and count, as it entered it before, or until a
// speed 0 stops it. The earliest such return: a loop row that an E60 sets anew before any loop
// reads it changes nothing heard, and is not compared (but on a pass longer than the walk
// remembers).
struct TrackerPass {
  enum class End : std::uint8_t { kLoops, kStops, kTooLong };
  End end = End::kLoops;
  std::uint64_t visits = 0;
  std::uint64_t rows = 0;
  // FastTracker 2's time for those rows: a tick lasts 2.5 / BPM seconds, a row `speed` ticks
  // (times one plus a pattern delay). None when the BPM is unknown or 0.
  std::optional<double> seconds;
  // kLoops: the visit it comes back to, counted from 0, and its order entry and row.
  std::uint64_t loop_visit = 0;
  std::uint32_t loop_order = 0;
  std::uint32_t loop_row = 0;
  // kStops: where the speed 0 is.
  std::uint32_t stop_order = 0;
  std::uint32_t stop_pattern = 0;
  std::uint32_t stop_row = 0;

  // It comes back to the start of the song, as the player does; the first visit starts at row 0,
  // so a return to another of its rows is none to the start.
  bool loops_to_the_start() const { return end == End::kLoops && loop_visit == 0 && loop_row == 0; }
};

// What a visit does that plays a pattern straight through, from its first row to its last, when
// the pattern has no jump, break, loop, delay, speed 0 or BPM effect: read once from the walk over
// the song, so that such a visit need not decode the pattern again.
struct StraightPlay {
  // Stored notes of 0 on one channel: where first, how many, and under which note.
  struct Zeros {
    std::uint64_t times = 0;
    std::uint32_t first_row = 0;
    std::uint8_t held = 0;  // 0 for those before the channel's first note: the visit's own
  };

  std::uint32_t rows = 0;
  TrackerRow first_row{};
  std::uint8_t duty = 0;  // the converter's duty byte, from the first row; 0 for none
  std::array<std::uint8_t, xm::kChannels> last_note{};  // the last note or key off; 0 for none
  std::array<std::uint8_t, xm::kChannels> last_instrument{};  // 0 for none
  // The instruments its entries name: a straight visit needs them all plain (InstrumentSound).
  std::bitset<256> instruments;
  std::uint32_t rows_before_speed = 0;  // rows at the speed the visit enters with
  std::uint64_t ticks_from_speed = 0;   // ticks of the rows from the first speed effect on
  std::uint8_t last_speed = 0;          // 0 for none
  std::array<Zeros, xm::kChannels> zeros_before_note{};
  std::array<Zeros, xm::kChannels> zeros_after_note{};
};

// Gathers the straight plays of a song's patterns from the walk over it (walk_song), told of
// every entry; a watcher of its own, or told by one.
class StraightPlays final : public SongWatcher, public EntryWatcher {
 public:
  StraightPlays();

  void begin_pattern(std::uint32_t number, const PatternLocation& location, bool stored) override;
  void pattern_duty(std::uint8_t duty, std::optional<DutySource> source) override;
  void row(std::uint32_t row, const RowState& before, const RowState& after) override;
  Status end_pattern() override;
  EntryWatcher* entry_watcher() override { return this; }
  bool watches_every_entry() const override { return true; }
  void entry(std::uint32_t row, unsigned channel, const EntryFields& fields) override;

  // Pattern `number`'s straight play; null where it is not straight or the walk did not reach it.
  const StraightPlay* find(std::uint8_t number) const;

 private:
  void count_zero_note(StraightPlay& play, unsigned c, std::uint32_t row);
  void count_row();

  std::vector<StraightPlay> plays_;  // by pattern number
  std::vector<bool> straight_;
  bool straight_now_ = false;  // the pattern being walked, so far
  std::uint32_t number_ = 0;
  std::uint32_t tracker_rows_ = 0;
  bool speed_seen_ = false;
  std::uint8_t speed_ = 0;
  std::array<std::uint8_t, xm::kChannels> sounding_{};
};

// A pass longer than this is not followed to its end (kTooLong): some 35 hours at the default
// speed and BPM, and a bound on the report's time on any module.
inline constexpr std::uint64_t kMaxTrackerRows = std::uint64_t{1} << 20;

// What the tracker takes an instrument to be that the module holds but not whole.
inline constexpr InstrumentSound kPlainInstrument{};

// The song as the tracker sees it: the order list (a song length of 0 plays the order table's
// first entry) and the rows of each pattern (64 for a pattern stored without rows or not stored).
struct TrackerSong {
  std::vector<std::uint8_t> orders;
  std::uint32_t restart = 0;  // within the order list
  std::uint16_t tempo = 0;    // the speed it starts at
  std::uint16_t instrument_count = 0;
  std::vector<InstrumentSound> instruments;  // those the module holds whole
  // The instruments whose notes a key off fades or some of which are silent: bit n for number n.
  std::bitset<256> unplain_instruments;

  // Instrument `number` as a note takes it; null where the module has no such instrument (the
  // column may be the converter's duty byte: taken as no instrument). One the module holds but
  // not whole is taken as plain: every note heard.
  const InstrumentSound* instrument(std::uint8_t number) const {
    // One comparison for both ends: whether an entry names an instrument is hard to predict.
    if (number - 1u >= instrument_count) return nullptr;
    return number <= instruments.size() ? &instruments[number - 1u] : &kPlainInstrument;
  }

  // The order entry the tracker goes to for entry `next` (the one after, or a jump's target):
  // past the song's end, the restart position.
  std::uint32_t entry_at(std::uint32_t next) const { return next < orders.size() ? next : restart; }
  // Whether a position jump to `target` on the last row of order entry `order` goes where the
  // player goes anyway: to the next entry, or after the last one to the first.
  bool jump_goes_on_as_the_player(std::uint32_t order, std::uint8_t target) const {
    const std::uint32_t player_next = order + 1 < orders.size() ? order + 1 : 0;
    return entry_at(target) == player_next;
  }
};
TrackerSong tracker_song(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields);
std::uint32_t tracker_rows(const PatternLocation& location);

// Follows one pass of `tracker`, the song `song` and `fields` read, telling `listener`. A fault in
// a pattern's data ends it there as if it were empty: whoever needs the module whole walks it
// (walk_song), before or after. With `plays`, a visit that plays a straight pattern from its
// first row takes what it does from there; the pass is the same either way. With `read_whole`,
// the patterns the pass reads whole are added there (none taken from `plays`).
TrackerPass follow_tracker(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields,
                           const TrackerSong& tracker, TrackerListener& listener,
                           const StraightPlays* plays = nullptr,
                           PatternsReadWhole* read_whole = nullptr);
// The pass that follow_tracker found, `pass`, followed again: `listener` is told of it alone,
// never of a first try that the walk starts again (which follow_tracker may tell).
TrackerPass follow_known_pass(ModuleReader& reader, const Song& song,
                              const LaterHeaderFields& fields, const TrackerSong& tracker,
                              TrackerListener& listener, const TrackerPass& pass);

// Per channel, whether the tracker, come back to the start of the song at the end of `pass` with
// the voices `carried`, plays the channel's notes otherwise than it did from the start the first
// time: the instrument, the volume or the key off it carries back changes what a note heard, or
// silent, was then. The pass is followed again from its start until each channel sounds as it
// did. None where the pass does not come back to the start.
std::array<bool, xm::kChannels> played_otherwise_again(ModuleReader& reader, const Song& song,
                                                       const LaterHeaderFields& fields,
                                                       const TrackerSong& tracker,
                                                       const TrackerPass& pass,
                                                       const Voices& carried);

// Inline, below the interface: every entry of a song goes through them, where a call costs more
// than the work.

// A note strikes the sample its instrument (the one it names, else the channel's) plays for it;
// with an instrument number, the channel takes that sample's volume and starts afresh after a key
// off. An instrument number alone gives the volume of the sample the channel last struck, as
// FastTracker 2 does (libopenmpt too), and a note alone keeps the volume, so that after a key off,
// a cut or a volume 0 it stays silent.
inline void Voice::take(const TrackerEntry& entry, const TrackerSong& song) {
  const InstrumentSound* given = song.instrument(entry.instrument);
  if (given) sound = given;
  const std::uint8_t note = entry.note;
  struck |= note != 0;
  // Which entries have a note is hard to predict: the pitch is a selection, not a branch.
  const bool strikes = note - 1u < xm::kKeyOff - 1u;  // 1-96
  pitch = select_byte(strikes, note, pitch);
  unvoiced = select_byte(strikes, note, unvoiced);
  if (sound && strikes) {
    sample_empty = sound->empty(note);
    sample_quiet = sound->quiet(note);
  }
  if (given) {
    quiet = sample_quiet;
    released = false;
  }
  if (note == xm::kKeyOff) {
    unvoiced = 0;
    key_off();
  }
  // As a selection, not a branch: whether an entry sets the volume is hard to predict.
  const bool sets_volume = entry.column_sets_volume();
  quiet = (quiet & !sets_volume) | (sets_volume & (entry.volume == xm::kSetVolumeLow));
}

inline void Voice::start_row(const TrackerEntry& entry, const TrackerSong& song) {
  // An empty entry takes nothing: no test for one, which would be hard to predict.
  if (entry.note_delay() == 0) take(entry, song);
  if (entry.effect_free()) return;
  // Effect C, and a note cut or a key off effect on the row's first tick.
  if (entry.effect_volume()) quiet = *entry.effect_volume() == 0;
  const TrackerEntry::TickEvent event = entry.tick_event();
  if (event.tick != 0) return;
  if (event.change == TrackerEntry::TickChange::kNoteCut) quiet = true;
  if (event.change == TrackerEntry::TickChange::kKeyOff) key_off();
}

}  // namespace xm2t
