#include "module/tracker_walk.h"

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "module/row_decoder.h"

namespace xm2t {
namespace {

// Where a visit starts, with all that decides where the tracker goes from there: the order entry,
// the row, and each channel's pattern loop row and the times its loop has still to go back, which
// FastTracker 2 does not reset at a pattern's start.
struct VisitStart {
  std::uint32_t order = 0;
  std::uint32_t row = 0;
  std::array<std::uint32_t, xm::kChannels> loop_row{};
  std::array<std::uint8_t, xm::kChannels> loop_left{};

  bool operator==(const VisitStart&) const = default;
};

// What a visit first does with a channel's pattern loop row: nothing, read it (a loop that goes
// back) or set it anew (E60), which leaves the row it held unread.
enum class LoopRowUse : std::uint8_t { kNone, kRead, kSet };
using LoopRowUses = std::array<LoopRowUse, xm::kChannels>;
// The channels whose pattern loop count a visit reads where the read can change what is heard:
// bit c for channel c + 1. A read that a break or a jump on a later channel of its row overrides
// cannot: the tracker goes where that one says, however the count stands.
using HeardCountReads = unsigned;

// The row of a pattern break, written in decimal digits; past the 64 rows FastTracker 2 knows,
// the first row.
std::uint32_t break_row(std::uint8_t param) {
  const unsigned row = (param >> 4) * 10u + (param & 0x0Fu);
  return row <= 63 ? row : 0;
}

// A pattern's rows in the order the tracker asks for them: forward by decoding on, backward by
// decoding again from the row a pattern loop marked (or the first row), so that nothing of the
// pattern is kept but its current row and where its loops start. With `read_whole`, a pattern
// read in order from its first row to its last is added there, as the converter reads it.
class PatternCursor {
 public:
  PatternCursor(ModuleReader& reader, const Song& song, PatternsReadWhole* read_whole)
      : reader_(reader), song_(song), read_whole_(read_whole) {}

  void open(std::uint8_t pattern) {
    number_ = pattern;
    location_ = song_.directory.location(pattern);
    rows_ = tracker_rows(location_);
    // A pattern stored without rows plays as empty rows to the tracker, whatever data it has.
    pattern_ = location_.pattern_rows > 0
                   ? PatternRows(reader_, pattern, location_, song_.header.tempo)
                   : PatternRows();
    readable_ = pattern_.readable();
    start_again();
    first_ = read(0);
  }

  std::uint32_t rows() const { return rows_; }
  const TrackerRow& first_row() const { return first_; }
  // The converter's duty byte of the pattern, which its first row gives; 0 for none.
  std::uint8_t duty() const { return readable_ ? pattern_.duty(0) : 0; }

  const TrackerRow& read(std::uint32_t row) {
    if (row + 1 == next_row_) return current_;
    if (row < next_row_) go_back_to(row);
    while (next_row_ <= row) {
      current_ = TrackerRow{};
      row_position_ = readable_ ? pattern_.decoder().position() : 0;
      if (readable_ && next_row_ < location_.pattern_rows) take_row(next_row_);
      ++next_row_;
    }
    return current_;
  }

 private:
  void take_row(std::uint32_t row) {
    if (!pattern_.decoder().read_row(row, fields_)) {
      // Whatever fails ends the pattern's data here; the walk over the song, before the pass or
      // after it, tells the fault.
      readable_ = false;
      return;
    }
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      TrackerEntry& entry = current_[c];
      entry = TrackerEntry::from(fields_[c]);
      // A pattern loop comes back to the row that marks it: where that row starts is kept.
      if (row > 0 && entry.effect == xm::kExtendedEffect &&
          entry.param == xm::kPatternLoopCommand << 4) {
        loop_marks_[next_mark_++ % loop_marks_.size()] = Mark{row, row_position_};
      }
    }
    if (in_order_) count_in_order(row);
  }

  // The row, read in order from the first, as the converter reads it.
  void count_in_order(std::uint32_t row) {
    unsigned changed = 0;
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      const TrackerEntry& entry = current_[c];
      const std::uint8_t note = converter_note(entry.has_note, entry.note, converter_notes_[c]);
      changed |= unsigned{note != converter_notes_[c]} << c;
      converter_notes_[c] = note;
    }
    if (row > 0) ++rows_by_change_[changed];
    if (row + 1 == location_.pattern_rows) read_whole_->add(number_, rows_by_change_);
  }

  // Where a row starts in the data.
  struct Mark {
    std::uint32_t row = 0;
    std::size_t position = 0;
  };

  void start_again() {
    next_row_ = 0;
    loop_marks_.fill(Mark{});
    // Each pattern once: the same data reads the same every time.
    in_order_ = read_whole_ && !read_whole_->has(number_);
    converter_notes_.fill(0);
    rows_by_change_.fill(0);
    if (!readable_) return;
    pattern_.start_again();
  }

  // Back to `row`: from the latest loop mark at or before it, else from the first row.
  void go_back_to(std::uint32_t row) {
    Mark from;
    for (const Mark& mark : loop_marks_) {
      if (mark.row <= row && mark.row > from.row) from = mark;
    }
    if (from.row == 0) {
      start_again();
      return;
    }
    pattern_.decoder().seek(from.position);
    next_row_ = from.row;
    in_order_ = false;
  }

  ModuleReader& reader_;
  const Song& song_;
  PatternsReadWhole* read_whole_;
  std::uint8_t number_ = 0;
  PatternLocation location_;
  std::uint32_t rows_ = 0;
  PatternRows pattern_;
  bool readable_ = false;
  std::uint32_t next_row_ = 0;
  TrackerRow current_{};
  TrackerRow first_{};
  RowDecoder::RowFields fields_;  // the row being read, as stored: room kept from row to row
  std::size_t row_position_ = 0;  // where the row being read starts
  std::array<Mark, xm::kChannels> loop_marks_{};
  std::size_t next_mark_ = 0;
  // Read in order from the first row, for `read_whole_`: each channel's note to the converter,
  // and the rows so far by change.
  bool in_order_ = false;
  std::array<std::uint8_t, xm::kChannels> converter_notes_{};
  ChangeCounts rows_by_change_{};
};

// The moments of a pass at the order entries and rows where its visits start, with the loop rows
// they hold and what each visit does with them, kept by a replay of the pass: the tracker may come
// back to the middle of a visit it made before.
class MomentLog {
 public:
  struct Moment {
    VisitStart state;             // the order entry, the row about to play, the loops
    std::size_t visit = 0;        // the visit it is in
    std::size_t uses_before = 0;  // the visit's loop row uses before it
  };
  struct Use {
    unsigned channel = 0;
    LoopRowUse use = LoopRowUse::kNone;
  };
  // Past this many moments the log gives up: the return found at the visits' starts stands.
  static constexpr std::size_t kMostMoments = std::size_t{1} << 16;

  explicit MomentLog(std::vector<std::pair<std::uint32_t, std::uint32_t>> places)
      : places_(std::move(places)) {
    std::sort(places_.begin(), places_.end());
  }

  void visit_starts() { uses.emplace_back(); }
  void row_starts(const VisitStart& state) {
    if (!std::binary_search(places_.begin(), places_.end(), std::pair{state.order, state.row})) {
      return;
    }
    if (moments.size() == kMostMoments) full = true;
    if (full) return;
    moments.push_back(Moment{state, uses.size() - 1, uses.back().size()});
  }
  void loop_row_used(unsigned channel, LoopRowUse use) { uses.back().push_back(Use{channel, use}); }

  std::vector<Moment> moments;
  std::vector<std::vector<Use>> uses;  // by visit, in the order the visit makes them
  bool full = false;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places_;
};

// Plays visits one after another, keeping what carries from one to the next besides where it
// starts: the speed, the BPM, the sounding notes, the rows and the time.
class TrackerPlayer {
 public:
  // With `read_whole`, the patterns it reads whole are added there.
  TrackerPlayer(ModuleReader& reader, const Song& song, const TrackerSong& tracker_song,
                const LaterHeaderFields& fields, const StraightPlays* plays,
                std::uint64_t row_limit = kMaxTrackerRows, PatternsReadWhole* read_whole = nullptr)
      : row_limit_(row_limit),
        plays_(plays),
        song_(song),
        tracker_song_(tracker_song),
        cursor_(reader, song, read_whole),
        speed_(tracker_song.tempo),
        bpm_(fields.bpm.value_or(0)),
        timed_(fields.bpm.has_value()) {}

  // Plays the visit from `start`; where the next starts, none when a speed 0 stops the tracker or
  // the pass grows too long.
  std::optional<VisitStart> play(const VisitStart& start, TrackerListener* listener) {
    const std::vector<std::uint8_t>& orders = tracker_song_.orders;
    const StraightPlay* straight =
        plays_ && start.row == 0 ? plays_->find(orders[start.order]) : nullptr;
    if (straight && pass_.rows + straight->rows <= row_limit_ && plays_straight(*straight)) {
      return play_straight(start, *straight, listener);
    }
    const TrackerVisit visit = visit_from(start);
    for (Voice& voice : voices_) voice.struck = false;
    loop_row_uses_.fill(LoopRowUse::kNone);
    heard_count_reads_ = 0;
    if (moments_) moments_->visit_starts();
    ++pass_.visits;
    if (listener) listener->enter(visit);
    VisitStart next = start;
    std::uint32_t row = start.row;
    std::uint32_t lowest = row;
    std::uint32_t highest = row;
    // FastTracker 2's break row: set by a break, a jump, or a loop that goes back; a loop leaves it
    // set, so that a pattern that then ends normally leads to that row of the next.
    std::uint32_t break_to = 0;
    for (;;) {
      if (moments_)
        moments_->row_starts(VisitStart{visit.order, row, next.loop_row, next.loop_left});
      const TrackerRow& entries = cursor_.read(row);
      RowEffects effects;
      PlayedRow played{row, &entries};
      for (unsigned c = 0; c < xm::kChannels; ++c) {
        const TrackerEntry& entry = entries[c];
        // What the channel sounded before the entry, for a stored 0 on it.
        // (By a product: a branch on the note would be hard to predict.)
        const auto held = static_cast<std::uint8_t>(voices_[c].heard() * entry.stores_zero_note());
        apply(entry, c, row, next, break_to, effects);
        // A voice changes only by its own channel's entry: what it sounds from the row's start
        // is known here.
        played.sounding[c] = voices_[c].heard();
        played.by_volume |= unsigned{voices_[c].heard_otherwise()} << c;
        if (listener && held != 0) listener->zero_note(visit, row, c + 1, held, 1);
      }
      heard_count_reads_ |= effects.count_reads;
      ++pass_.rows;
      if (effects.stop || pass_.rows > row_limit_) {
        if (listener && effects.stop) listener->stopped(visit, row);
        if (listener) listener->leave(visit, lowest, row);
        pass_.end = effects.stop ? TrackerPass::End::kStops : TrackerPass::End::kTooLong;
        pass_.stop_order = visit.order;
        pass_.stop_pattern = visit.pattern;
        pass_.stop_row = row;
        return std::nullopt;
      }
      take_tick_events(played, effects.delay);
      if (listener) listener->row_played(visit, played);
      ticks_ += speed_ * (1u + effects.delay);
      std::uint32_t following = effects.loop_back ? loop_return_row(break_to, effects) : row + 1;
      if (following >= visit.rows || effects.leave) {
        if (listener) listener->leave(visit, lowest, row);
        played_rows_ = {lowest, highest};
        next.order = next_order(visit.order, effects.jump_to);
        next.row =
            break_to < tracker_rows(song_.directory.location(orders[next.order])) ? break_to : 0;
        return next;
      }
      row = following;
      lowest = std::min(lowest, row);
      highest = std::max(highest, row);
    }
  }

  // A straight pattern has no key off, cut or volume 0 and names only plain instruments: played
  // on voices that are all heard as their notes say, its notes are what the tracker hears.
  bool plays_straight(const StraightPlay& play) const {
    for (const Voice& voice : voices_) {
      if (voice.quiet || voice.released || voice.sample_empty || voice.heard() != voice.unvoiced ||
          (voice.sound && !voice.sound->plain())) {
        return false;
      }
    }
    return (play.instruments & tracker_song_.unplain_instruments).none();
  }

  // The visit the tracker makes from `start`, with what it carries in, as it enters.
  TrackerVisit visit_from(const VisitStart& start) {
    TrackerVisit visit = visit_without_rows(start);
    cursor_.open(visit.pattern);
    visit.rows = cursor_.rows();
    visit.first_row = cursor_.first_row();
    visit.duty = cursor_.duty();
    return visit;
  }

  // What the last visit played first did with each channel's loop row.
  const LoopRowUses& loop_row_uses() const { return loop_row_uses_; }
  HeardCountReads heard_count_reads() const { return heard_count_reads_; }
  // The lowest and the highest row the last visit played.
  std::pair<std::uint32_t, std::uint32_t> played_rows() const { return played_rows_; }
  // From now on, rows are told to `moments` (which must outlive the player); a player that tells
  // them plays every visit row by row.
  void watch_moments(MomentLog* moments) {
    moments_ = moments;
    plays_ = nullptr;
  }

  // A row played at BPM 0 has no time.
  TrackerPass result() const {
    TrackerPass pass = pass_;
    if (!timed_ || (bpm_ == 0 && ticks_ > 0)) return pass;
    pass.seconds = seconds_ + (bpm_ == 0 ? 0.0 : static_cast<double>(ticks_) * 2.5 / bpm_);
    return pass;
  }

 private:
  TrackerVisit visit_without_rows(const VisitStart& start) const {
    TrackerVisit visit;
    visit.index = pass_.visits;
    visit.order = start.order;
    visit.pattern = tracker_song_.orders[start.order];
    visit.row = start.row;
    visit.speed = speed_;
    visit.sounding = heard_notes();
    visit.voices = voices_;
    return visit;
  }

  // A visit of a straight pattern from its first row, all at once, as row by row.
  VisitStart play_straight(const VisitStart& start, const StraightPlay& play,
                           TrackerListener* listener) {
    TrackerVisit visit = visit_without_rows(start);
    loop_row_uses_.fill(LoopRowUse::kNone);  // a straight pattern has no loop
    heard_count_reads_ = 0;
    visit.rows = play.rows;
    visit.first_row = play.first_row;
    visit.duty = play.duty;
    ++pass_.visits;
    if (listener) {
      listener->enter(visit);
      tell_zero_notes(visit, play, *listener);
    }
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      Voice& voice = voices_[c];
      voice.struck = play.last_note[c] != 0;
      if (voice.struck) voice.pitch = voice.unvoiced = play.last_note[c];
      const InstrumentSound* sound = tracker_song_.instrument(play.last_instrument[c]);
      if (sound) voice.sound = sound;
    }
    pass_.rows += play.rows;
    ticks_ += std::uint64_t{speed_} * play.rows_before_speed + play.ticks_from_speed;
    if (play.last_speed != 0) speed_ = play.last_speed;
    if (listener) listener->leave(visit, 0, play.rows - 1);
    played_rows_ = {0, play.rows - 1};
    VisitStart next = start;
    next.order = next_order(start.order, std::nullopt);
    next.row = 0;
    return next;
  }

  // The stored notes of 0 of a straight visit, in row and channel order as a walk row by row
  // meets them: those before a channel's first note fall on the note the visit carries in.
  static void tell_zero_notes(const TrackerVisit& visit, const StraightPlay& play,
                              TrackerListener& listener) {
    struct Told {
      std::uint32_t row;
      unsigned channel;
      std::uint8_t held;
      std::uint64_t times;
    };
    // At most two a channel: put in order as they come, by hand (a sort's code would weigh more
    // than the page can carry).
    std::array<Told, 2 * xm::kChannels> told{};
    std::size_t count = 0;
    const auto add = [&](const Told& each) {
      std::size_t at = count++;
      for (; at > 0 && (told[at - 1].row > each.row ||
                        (told[at - 1].row == each.row && told[at - 1].channel > each.channel));
           --at) {
        told[at] = told[at - 1];
      }
      told[at] = each;
    };
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      const StraightPlay::Zeros& carried = play.zeros_before_note[c];
      if (carried.times > 0 && visit.sounding[c] != 0) {
        add(Told{carried.first_row, c + 1, visit.sounding[c], carried.times});
      }
      const StraightPlay::Zeros& own = play.zeros_after_note[c];
      if (own.times > 0) add(Told{own.first_row, c + 1, own.held, own.times});
    }
    for (std::size_t k = 0; k < count; ++k) {
      listener.zero_note(visit, told[k].row, told[k].channel, told[k].held, told[k].times);
    }
  }

  struct RowEffects {
    bool leave = false;      // a break or a jump ends the pattern after this row
    bool loop_back = false;  // a pattern loop goes back to the break row
    std::optional<std::uint32_t> jump_to;
    unsigned delay = 0;  // the row's extra times
    bool stop = false;   // speed 0
    // The channels whose loop count the row reads, but for those a later channel overrides.
    HeardCountReads count_reads = 0;
  };

  // One entry's effect and note, channels in order, as FastTracker 2 takes them on a row's first
  // tick: the later channel's break or jump decides the break row.
  void apply(const TrackerEntry& entry, unsigned channel, std::uint32_t row, VisitStart& loops,
             std::uint32_t& break_to, RowEffects& effects) {
    // A delayed note starts within the row, once the row's speed is known; so do a cut and a key
    // off after the row's first tick.
    voices_[channel].start_row(entry, tracker_song_);
    if (entry.effect_free()) return;
    const std::uint8_t param = entry.param;
    switch (entry.effect) {
      case xm::kPositionJumpEffect:
        effects.jump_to = param;
        effects.leave = true;
        break_to = 0;
        // It overrides the loop reads of the channels before it (and so does a break).
        effects.count_reads &= ~((1u << channel) - 1u);
        break;
      case xm::kPatternBreakEffect:
        effects.leave = true;
        break_to = break_row(param);
        effects.count_reads &= ~((1u << channel) - 1u);
        break;
      case xm::kExtendedEffect:
        apply_extended(param, channel, row, loops, break_to, effects);
        break;
      case xm::kSetSpeedEffect:
        // FastTracker 2 takes a row's speeds channel by channel: the last one stands, so a speed
        // 0 stops the song only where no later channel of its row sets another.
        if (param == 0) {
          effects.stop = true;
        } else if (param < xm::kSpeedParamLimit) {
          speed_ = param;
          effects.stop = false;
        } else {
          change_bpm(param);
        }
        break;
      default:
        break;
    }
  }

  void apply_extended(std::uint8_t param, unsigned channel, std::uint32_t row, VisitStart& loops,
                      std::uint32_t& break_to, RowEffects& effects) {
    const unsigned times = param & 0x0Fu;
    LoopRowUse& use = loop_row_uses_[channel];
    switch (param >> 4) {
      case xm::kPatternLoopCommand:
        if (times != 0) effects.count_reads |= 1u << channel;
        if (times == 0) {
          loops.loop_row[channel] = row;
          if (use == LoopRowUse::kNone) use = LoopRowUse::kSet;
          if (moments_) moments_->loop_row_used(channel, LoopRowUse::kSet);
          break;
        }
        if (loops.loop_left[channel] == 0) {
          loops.loop_left[channel] = static_cast<std::uint8_t>(times);
        } else if (--loops.loop_left[channel] == 0) {
          break;
        }
        break_to = loops.loop_row[channel];
        if (use == LoopRowUse::kNone) use = LoopRowUse::kRead;
        if (moments_) moments_->loop_row_used(channel, LoopRowUse::kRead);
        effects.loop_back = true;
        break;
      case xm::kPatternDelayCommand:
        effects.delay = times;
        break;
      default:
        break;
    }
  }

  // Where a pattern loop that goes back from a row leads. With a pattern delay on that row,
  // FastTracker 2 goes back to the loop's row while it still repeats the row of the loop, so the
  // repeats stand in for the loop's row and the next row heard is the one after it (libopenmpt
  // plays it so too). A break or a jump with a delay goes to its target; that is its own rule.
  static std::uint32_t loop_return_row(std::uint32_t loop_row, const RowEffects& effects) {
    return effects.delay > 0 ? loop_row + 1 : loop_row;
  }

  // Completes the row as played once all its effects are taken, and so its speed known, and the
  // voices as it leaves them: a note delay, a note cut or a key off effect short of the row's
  // speed changes its channel at that tick; one at or past it never comes (FastTracker 2's counter
  // of the row's ticks never gets there).
  void take_tick_events(PlayedRow& played, unsigned delay) {
    played.speed = speed_;
    played.delay = delay;
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      Voice& voice = voices_[c];
      const TrackerEntry& entry = (*played.entries)[c];
      if (entry.effect_free() || !voice.within_row(entry, speed_, tracker_song_)) continue;
      played.changes_from[c] = entry.tick_event_within(speed_).tick;
      played.changed_to[c] = voice.heard();
      if (voice.heard_otherwise()) played.by_volume |= 1u << c;
    }
  }

  Sounding heard_notes() const {
    Sounding notes;
    for (unsigned c = 0; c < xm::kChannels; ++c) notes[c] = voices_[c].heard();
    return notes;
  }

  // The ticks so far are timed at the BPM they played at.
  void change_bpm(unsigned bpm) {
    if (bpm_ != 0) {
      seconds_ += static_cast<double>(ticks_) * 2.5 / bpm_;
    } else if (ticks_ > 0) {
      timed_ = false;
    }
    ticks_ = 0;
    bpm_ = bpm;
  }

  // After order entry `order`: the jump's entry, or the next; past the song's end, the restart
  // position.
  std::uint32_t next_order(std::uint32_t order, std::optional<std::uint32_t> jump_to) const {
    return tracker_song_.entry_at(jump_to.value_or(order + 1));
  }

  std::uint64_t row_limit_;
  const StraightPlays* plays_;
  const Song& song_;
  const TrackerSong& tracker_song_;
  PatternCursor cursor_;
  TrackerPass pass_;
  std::uint16_t speed_;
  unsigned bpm_;
  bool timed_;
  double seconds_ = 0;       // of the ticks before the last BPM change
  std::uint64_t ticks_ = 0;  // since the last BPM change
  Voices voices_{};
  LoopRowUses loop_row_uses_{};
  HeardCountReads heard_count_reads_ = 0;
  std::pair<std::uint32_t, std::uint32_t> played_rows_{};
  MomentLog* moments_ = nullptr;
};

// How many visit starts the first try remembers (12 KiB or so): real songs come back within it.
constexpr std::size_t kRememberedVisits = 1024;

// The visits before the tracker comes back to one it made, and where: found with a bounded table
// of the visit starts, or beyond it by Brent's cycle finding, which keeps two starts. None when
// the pass ends first (a speed 0, or too long).
struct Recurrence {
  std::uint64_t first = 0;   // the visit it comes back to
  std::uint64_t period = 0;  // the visits from there until it comes back
};

std::optional<Recurrence> find_recurrence(ModuleReader& reader, const Song& song,
                                          const TrackerSong& tracker_song,
                                          const LaterHeaderFields& fields,
                                          const StraightPlays* plays) {
  // The hare goes on about twice as far as the pass is long, and more on a long tail.
  constexpr std::uint64_t kFarther = 4 * kMaxTrackerRows;
  TrackerPlayer hare_player(reader, song, tracker_song, fields, plays, kFarther);
  // Brent: the hare runs ahead in stretches of growing powers of two; the tortoise waits at the
  // start of each stretch, until the hare meets it.
  VisitStart tortoise;
  std::optional<VisitStart> hare = hare_player.play(tortoise, nullptr);
  std::uint64_t power = 1;
  std::uint64_t period = 1;
  while (hare && !(*hare == tortoise)) {
    if (power == period) {
      tortoise = *hare;
      power *= 2;
      period = 0;
    }
    hare = hare_player.play(*hare, nullptr);
    ++period;
  }
  if (!hare) return std::nullopt;
  // Two cursors `period` apart meet where the loop starts.
  TrackerPlayer behind_player(reader, song, tracker_song, fields, plays, kFarther);
  TrackerPlayer ahead_player(reader, song, tracker_song, fields, plays, kFarther);
  VisitStart behind;
  VisitStart ahead;
  for (std::uint64_t k = 0; k < period; ++k) ahead = *ahead_player.play(ahead, nullptr);
  std::uint64_t first = 0;
  while (!(behind == ahead)) {
    behind = *behind_player.play(behind, nullptr);
    ahead = *ahead_player.play(ahead, nullptr);
    ++first;
  }
  return Recurrence{first, period};
}

// The pass as it comes back to visit `loop_visit`, which starts at `start`: the listener enters it
// once more, with what the tracker carries into it this time.
TrackerPass came_back(TrackerPlayer& player, const VisitStart& start, std::uint64_t loop_visit,
                      TrackerListener& listener) {
  listener.enter(player.visit_from(start));
  TrackerPass pass = player.result();
  pass.loop_visit = loop_visit;
  pass.loop_order = start.order;
  pass.loop_row = start.row;
  return pass;
}

// What of a visit's loops can still change what is heard, by channel: its loop row, and its loop
// count.
struct HeardLoops {
  std::array<bool, xm::kChannels> rows{};
  std::array<bool, xm::kChannels> counts{};
};

// For visits that end where the tracker comes back to visit `cycle_start` (the last one's next is
// that one): a channel's loop row counts only where a loop reads it before an E60 sets it anew, in
// this visit or a later one; its loop count only where a read of it that is heard comes (`reads`,
// by visit), in this visit or a later one, since every read leads on from the count before it.
std::vector<HeardLoops> heard_loops(const std::vector<LoopRowUses>& uses,
                                    const std::vector<HeardCountReads>& reads,
                                    std::size_t cycle_start) {
  std::vector<HeardLoops> heard(uses.size());
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    // Backward twice round the cycle, so that every visit of it has seen the first use after it;
    // none in the whole cycle: never read again.
    std::optional<bool> next;
    bool count_read = false;
    const auto take = [&](std::size_t visit) {
      if (uses[visit][c] != LoopRowUse::kNone) next = uses[visit][c] == LoopRowUse::kRead;
      heard[visit].rows[c] = next.value_or(false);
      count_read = count_read || (reads[visit] >> c & 1u) != 0;
      heard[visit].counts[c] = count_read;
    };
    for (int round = 0; round < 2; ++round) {
      for (std::size_t visit = uses.size(); visit-- > cycle_start;) take(visit);
    }
    for (std::size_t visit = cycle_start; visit-- > 0;) take(visit);
  }
  return heard;
}

constexpr std::uint32_t kUnheard = ~std::uint32_t{0};
constexpr std::uint8_t kUnheardCount = 0xFF;

// `state` with each loop row that nothing reads again before it is set anew, and each loop count
// that no read heard comes to, left out.
VisitStart heard_key(VisitStart state, const HeardLoops& heard) {
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if (!heard.rows[c]) state.loop_row[c] = kUnheard;
    if (!heard.counts[c]) state.loop_left[c] = kUnheardCount;
  }
  return state;
}

// The keys of the moments `log` kept, each with its visit: what the rest of its visit does with a
// loop row decides, else what the visits after it do (`heard`, by visit; after the last, the
// visit the pass comes back to, `cycle_start`). A loop count is taken as its visit's (whether a
// read heard comes from the visit's start on), which may keep one that is no longer read.
std::vector<std::pair<VisitStart, std::size_t>> moment_keys(const MomentLog& log,
                                                            const std::vector<HeardLoops>& heard,
                                                            std::size_t cycle_start) {
  std::vector<std::pair<VisitStart, std::size_t>> keys;
  for (const MomentLog::Moment& moment : log.moments) {
    const std::size_t after = moment.visit + 1 < heard.size() ? moment.visit + 1 : cycle_start;
    HeardLoops heard_here{heard[after].rows, heard[moment.visit].counts};
    std::array<bool, xm::kChannels> decided{};
    const std::vector<MomentLog::Use>& uses = log.uses[moment.visit];
    for (std::size_t k = moment.uses_before; k < uses.size(); ++k) {
      if (decided[uses[k].channel]) continue;
      decided[uses[k].channel] = true;
      heard_here.rows[uses[k].channel] = uses[k].use == LoopRowUse::kRead;
    }
    keys.emplace_back(heard_key(moment.state, heard_here), moment.visit);
  }
  return keys;
}

// The earliest visit from which the tracker plays on as it did from an earlier visit, or from a
// moment within one that `moments` kept, judged by what can change what is heard: none where that
// is where the visits themselves repeat.
std::optional<Recurrence> earliest_alike(const std::vector<VisitStart>& starts,
                                         const std::vector<LoopRowUses>& uses,
                                         const std::vector<HeardCountReads>& reads,
                                         std::size_t cycle_start, const MomentLog* moments) {
  const std::vector<HeardLoops> heard = heard_loops(uses, reads, cycle_start);
  const std::vector<std::pair<VisitStart, std::size_t>> within =
      moments && !moments->full ? moment_keys(*moments, heard, cycle_start)
                                : std::vector<std::pair<VisitStart, std::size_t>>{};
  std::vector<VisitStart> keys;
  for (std::size_t visit = 0; visit < starts.size(); ++visit) {
    const VisitStart key = heard_key(starts[visit], heard[visit]);
    std::size_t back_to = visit;
    const auto alike = std::find(keys.begin(), keys.end(), key);
    if (alike != keys.end()) back_to = static_cast<std::size_t>(alike - keys.begin());
    for (const auto& [moment, in_visit] : within) {
      if (in_visit < back_to && moment == key) back_to = in_visit;
    }
    if (back_to < visit) return Recurrence{back_to, visit - back_to};
    keys.push_back(key);
  }
  return std::nullopt;
}

// Whether a visit starts at a row of its order entry that an earlier visit there played after
// its own start: the tracker may have come back to the middle of that visit.
bool may_come_back_within_a_visit(
    const std::vector<VisitStart>& starts,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& played) {
  for (std::size_t later = 1; later < starts.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::uint32_t row = starts[later].row;
      if (starts[earlier].order == starts[later].order && starts[earlier].row != row &&
          played[earlier].first <= row && row <= played[earlier].second) {
        return true;
      }
    }
  }
  return false;
}

// The moments of the first `visits` visits at the places where visits start, played again.
MomentLog moments_of(ModuleReader& reader, const Song& song, const TrackerSong& tracker,
                     const LaterHeaderFields& fields, const std::vector<VisitStart>& starts) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (const VisitStart& start : starts) places.emplace_back(start.order, start.row);
  MomentLog log(std::move(places));
  TrackerPlayer player(reader, song, tracker, fields, nullptr);
  player.watch_moments(&log);
  std::optional<VisitStart> start = VisitStart{};
  for (std::size_t visit = 0; visit < starts.size() && start; ++visit) {
    start = player.play(*start, nullptr);
  }
  return log;
}

// The pass played again from its start for `listener`, up to where it comes back, known now.
TrackerPass play_pass_again(ModuleReader& reader, const Song& song, const TrackerSong& tracker,
                            const LaterHeaderFields& fields, const StraightPlays* plays,
                            const std::optional<Recurrence>& recurrence, TrackerListener& listener,
                            PatternsReadWhole* read_whole) {
  TrackerPlayer player(reader, song, tracker, fields, plays, kMaxTrackerRows, read_whole);
  listener.begin_pass();
  std::optional<VisitStart> start = VisitStart{};
  for (std::uint64_t visit = 0; start; ++visit) {
    // Where it comes back, it starts as it did at the first visit of the loop.
    if (recurrence && visit == recurrence->first + recurrence->period) {
      return came_back(player, *start, recurrence->first, listener);
    }
    start = player.play(*start, &listener);
  }
  return player.result();
}

}  // namespace

Sounding PlayedRow::notes_at(std::uint64_t tick) const {
  Sounding notes = sounding;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if (changes_from[c] != 0 && tick >= changes_from[c]) notes[c] = changed_to[c];
    const TrackerEntry& entry = (*entries)[c];
    if (entry.arpeggio()) notes[c] = arpeggio_note(notes[c], entry.param, speed, tick);
  }
  return notes;
}

bool PlayedRow::changes_within() const {
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    if (changes_from[c] != 0 || ((*entries)[c].arpeggio() && sounding[c] != 0)) return true;
  }
  return false;
}

namespace {

bool silences(const TrackerEntry& entry) {
  const TrackerEntry::TickChange change = entry.tick_event().change;
  return entry.note == xm::kKeyOff || change == TrackerEntry::TickChange::kNoteCut ||
         change == TrackerEntry::TickChange::kKeyOff || entry.column_volume() == 0u ||
         entry.effect_volume() == 0u;
}

}  // namespace

bool Voice::within_row(const TrackerEntry& entry, unsigned speed, const TrackerSong& song) {
  switch (entry.tick_event_within(speed).change) {
    case TrackerEntry::TickChange::kNoteDelay:
      take(entry, song);
      return true;
    case TrackerEntry::TickChange::kNoteCut:
      quiet = true;
      return true;
    case TrackerEntry::TickChange::kKeyOff:
      key_off();
      return true;
    case TrackerEntry::TickChange::kNone:
      break;
  }
  return false;
}

StraightPlays::StraightPlays()
    : plays_(xm::kOrderablePatterns), straight_(xm::kOrderablePatterns, false) {}

void StraightPlays::begin_pattern(std::uint32_t number, const PatternLocation& location, bool) {
  number_ = number;
  tracker_rows_ = tracker_rows(location);
  plays_[number] = StraightPlay{};
  straight_now_ = true;
  speed_seen_ = false;
  speed_ = 0;
  sounding_.fill(0);
}

// The duty the walk tells is the global one where the pattern gives none (no source): the byte
// the pattern gives is 0 then.
void StraightPlays::pattern_duty(std::uint8_t duty, std::optional<DutySource> source) {
  plays_[number_].duty = source ? duty : 0;
}

void StraightPlays::entry(std::uint32_t row, unsigned channel, const EntryFields& fields) {
  if (!straight_now_) return;
  StraightPlay& play = plays_[number_];
  const unsigned c = channel - 1;
  const TrackerEntry entry = TrackerEntry::from(fields);
  if (row == 0) play.first_row[c] = entry;
  if (entry.instrument != 0) {
    play.instruments.set(entry.instrument);
    play.last_instrument[c] = entry.instrument;
  }
  if (entry.tracker_takes_note()) {
    play.last_note[c] = entry.note;
    sounding_[c] = sounding_after(entry.note);
  } else if (entry.stores_zero_note()) {
    count_zero_note(play, c, row);
  }
  // Speed 0 stops the tracker, and a BPM times the rows otherwise.
  // A note delay may never play its note; a key off, a cut or a volume 0 leaves a note silent.
  if (entry.changes_flow() || entry.stops_tracker() || entry.sets_bpm() || entry.note_delay() ||
      silences(entry)) {
    straight_now_ = false;
  }
  if (entry.effect == xm::kSetSpeedEffect) {
    speed_seen_ = true;
    speed_ = entry.param;
  }
}

// A stored note of 0 falls on the note the visit carries in until the channel's first note;
// after it, only one that sounds counts.
void StraightPlays::count_zero_note(StraightPlay& play, unsigned c, std::uint32_t row) {
  const bool carried = play.last_note[c] == 0;
  if (!carried && sounding_[c] == 0) return;
  StraightPlay::Zeros& zeros = carried ? play.zeros_before_note[c] : play.zeros_after_note[c];
  if (zeros.times++ == 0) {
    zeros.first_row = row;
    zeros.held = sounding_[c];
  }
}

void StraightPlays::row(std::uint32_t, const RowState&, const RowState&) {
  count_row();
}

void StraightPlays::count_row() {
  StraightPlay& play = plays_[number_];
  ++play.rows;
  if (speed_seen_) {
    play.ticks_from_speed += speed_;
  } else {
    ++play.rows_before_speed;
  }
}

Status StraightPlays::end_pattern() {
  // The rows a pattern stored without rows plays to the tracker are empty.
  while (plays_[number_].rows < tracker_rows_) count_row();
  plays_[number_].last_speed = speed_;
  straight_[number_] = straight_now_;
  return Status();
}

const StraightPlay* StraightPlays::find(std::uint8_t number) const {
  return straight_[number] ? &plays_[number] : nullptr;
}

std::uint32_t tracker_rows(const PatternLocation& location) {
  return location.pattern_rows == 0 ? xm::kUnstoredPatternRows : location.pattern_rows;
}

TrackerSong tracker_song(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields) {
  TrackerSong tracker;
  tracker.orders = song.orders.entries();
  if (tracker.orders.empty()) {
    // A song length of 0 plays the order table's first entry, where the header holds one.
    std::uint8_t first = 0;
    if (song.header.header_size > xm::kHeaderFieldsBeforeOrders) {
      reader.read_byte_at(xm::kOrderTableOffset, first);
    }
    tracker.orders.push_back(first);
  }
  tracker.restart = fields.restart < tracker.orders.size() ? fields.restart : 0;
  // The field has 16 bits, of which the converter takes the low byte; libopenmpt starts a speed
  // above 255 as it stands (FastTracker 2's own reading of it is not known here).
  tracker.tempo = fields.tempo.value_or(song.header.tempo);
  tracker.instrument_count = fields.instruments;
  tracker.instruments =
      read_instrument_sounds(reader, song.directory.end_offset(), fields.instruments);
  for (std::size_t i = 0; i < tracker.instruments.size(); ++i) {
    tracker.unplain_instruments[i + 1] = !tracker.instruments[i].plain();
  }
  return tracker;
}

TrackerPass follow_tracker(ModuleReader& reader, const Song& song, const LaterHeaderFields& fields,
                           const TrackerSong& tracker, TrackerListener& listener,
                           const StraightPlays* plays, PatternsReadWhole* read_whole) {
  {
    TrackerPlayer player(reader, song, tracker, fields, plays, kMaxTrackerRows, read_whole);
    listener.begin_pass();
    std::vector<VisitStart> seen;
    std::vector<LoopRowUses> uses;
    std::vector<HeardCountReads> count_reads;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> played;
    std::optional<VisitStart> start = VisitStart{};
    while (start && seen.size() < kRememberedVisits) {
      const auto again = std::find(seen.begin(), seen.end(), *start);
      if (again != seen.end()) {
        const auto first = static_cast<std::size_t>(again - seen.begin());
        // A loop row left from before that no loop reads again hides an earlier return, maybe
        // to the middle of a visit.
        std::optional<MomentLog> moments;
        if (may_come_back_within_a_visit(seen, played)) {
          moments = moments_of(reader, song, tracker, fields, seen);
        }
        const std::optional<Recurrence> earlier =
            earliest_alike(seen, uses, count_reads, first, moments ? &*moments : nullptr);
        if (!earlier) return came_back(player, *start, first, listener);
        return play_pass_again(reader, song, tracker, fields, plays, earlier, listener, read_whole);
      }
      seen.push_back(*start);
      start = player.play(*start, &listener);
      uses.push_back(player.loop_row_uses());
      count_reads.push_back(player.heard_count_reads());
      played.push_back(player.played_rows());
    }
    if (!start) return player.result();
  }
  // A long pass: its length found first, in bounded memory, then played once more for the
  // listener. (Only the visits themselves are compared here: a loop row left from before can make
  // such a pass longer than the tracker's return.)
  const std::optional<Recurrence> recurrence =
      find_recurrence(reader, song, tracker, fields, plays);
  return play_pass_again(reader, song, tracker, fields, plays, recurrence, listener, read_whole);
}

TrackerPass follow_known_pass(ModuleReader& reader, const Song& song,
                              const LaterHeaderFields& fields, const TrackerSong& tracker,
                              TrackerListener& listener, const TrackerPass& pass) {
  std::optional<Recurrence> recurrence;
  if (pass.end == TrackerPass::End::kLoops) {
    recurrence = Recurrence{pass.loop_visit, pass.visits - pass.loop_visit};
  }
  return play_pass_again(reader, song, tracker, fields, nullptr, recurrence, listener, nullptr);
}

namespace {

// Follows each channel's entries on the voices the tracker started with and on those it comes
// back with, until the two sound alike, or what they make heard differs.
class VoicesAgain final : public TrackerListener {
 public:
  // A channel the tracker comes back to as it started plays as it did, and is followed no
  // further: a channel without notes would otherwise keep the song followed to its end.
  VoicesAgain(const TrackerSong& tracker, const Voices& carried)
      : tracker_(tracker), again_(carried) {
    for (unsigned c = 0; c < xm::kChannels; ++c) settled_[c] = again_[c].sounds_as(first_[c]);
  }

  void begin_pass() override {}
  void enter(const TrackerVisit&) override {}
  void zero_note(const TrackerVisit&, std::uint32_t, unsigned, std::uint8_t,
                 std::uint64_t) override {}
  void leave(const TrackerVisit&, std::uint32_t, std::uint32_t) override {}
  void row_played(const TrackerVisit&, const PlayedRow& played) override {
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      if (!settled_[c]) follow(c, (*played.entries)[c], played.speed);
    }
  }

  bool settled() const { return std::all_of(settled_.begin(), settled_.end(), std::identity{}); }
  const std::array<bool, xm::kChannels>& otherwise() const { return otherwise_; }

 private:
  // Only an entry that does something to the voice: before the first, a note carried back sounds
  // where the first time there was none, which the visits entered tell.
  void follow(unsigned c, const TrackerEntry& entry, unsigned speed) {
    const bool changes_voice = entry.has_note || entry.instrument != 0 || entry.volume != 0 ||
                               entry.effect_volume() || !entry.tick_event().none();
    if (!changes_voice) return;
    Voice& first = first_[c];
    Voice& again = again_[c];
    first.start_row(entry, tracker_);
    again.start_row(entry, tracker_);
    bool differ = first.heard() != again.heard();
    first.within_row(entry, speed, tracker_);
    again.within_row(entry, speed, tracker_);
    differ = differ || first.heard() != again.heard();
    otherwise_[c] = differ;
    settled_[c] = differ || first.sounds_as(again);
  }

  const TrackerSong& tracker_;
  Voices first_{};
  Voices again_;
  std::array<bool, xm::kChannels> settled_{};
  std::array<bool, xm::kChannels> otherwise_{};
};

}  // namespace

std::array<bool, xm::kChannels> played_otherwise_again(ModuleReader& reader, const Song& song,
                                                       const LaterHeaderFields& fields,
                                                       const TrackerSong& tracker,
                                                       const TrackerPass& pass,
                                                       const Voices& carried) {
  VoicesAgain voices(tracker, carried);
  if (!pass.loops_to_the_start()) return voices.otherwise();
  TrackerPlayer player(reader, song, tracker, fields, nullptr);
  std::optional<VisitStart> start = VisitStart{};
  for (std::uint64_t visit = 0; visit < pass.visits && start && !voices.settled(); ++visit) {
    start = player.play(*start, &voices);
  }
  return voices.otherwise();
}

}  // namespace xm2t
