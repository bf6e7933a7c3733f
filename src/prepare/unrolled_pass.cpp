#include "prepare/unrolled_pass.h"

#include <algorithm>

#include "util/select.h"

namespace xm2t {
namespace {

// The effects that unrolling itself carries out: the song flow, the speed, which it restates
// row by row, and the arpeggio, the note delay, the note cut and the key off, which it plays out
// tick by tick. A BPM and a volume stay, for the tracker; the player has one tempo whatever it
// says, and a note or silence.
bool laid_out(const TrackerEntry& entry) {
  return entry.changes_flow() || entry.sets_speed() || entry.arpeggio() ||
         !entry.tick_event().none();
}

}  // namespace

std::string place_text(const PassPlace& place) {
  return "order entry " + std::to_string(place.order) + " (pattern " +
         std::to_string(place.pattern) + "), row " + std::to_string(place.row);
}

void UnrolledPass::begin_pass() {
  *this = UnrolledPass(tempo_, start_bpm_, order_entries_, key_seeds_, *outlet_, rows_only_);
  outlet_->pass_begins();
}

void UnrolledPass::enter(const TrackerVisit& visit) {
  close_pattern();
  if (visits_ == 0) first_visit_ = visit;
  ++visits_;
  visit_ = visit;
  played_ = 0;
  first_of_visit_ = true;
  if (visit.order < played_orders_.size()) played_orders_[visit.order] = true;
}

void UnrolledPass::leave(const TrackerVisit& visit, std::uint32_t lowest, std::uint32_t last) {
  // Rows the visit played at least once: from the lowest to the last, but for the row of a
  // speed 0, which lasts no tick; the rows from there on are left out, not cut by the flow.
  const std::uint64_t reached = last + (stopped_ ? 0u : 1u) - lowest;
  const std::uint64_t after = stopped_ ? last : last + 1u;
  summary_.rows_cut += lowest;
  (stopped_ ? summary_.rows_stopped : summary_.rows_cut) +=
      visit.rows - std::min<std::uint64_t>(after, visit.rows);
  summary_.loop_rows += played_ - std::min(played_, reached);
}

inline void UnrolledPass::add_row(const TrackerRow* entries, const PlayedRow& played,
                                  std::uint8_t ticks, bool had_speed) {
  if (!open_ || pattern_.rows.size() == kMaxPatternRows) {
    if (open_) ++summary_.patterns_split;
    close_pattern();
    open_pattern(played.row);
    if (!overflow_.ok()) return;
  }
  // A pattern's first row states every channel, a silent one by a key off, and the speed, so
  // that a tracker playing the prepared module carries nothing into a pattern either (the
  // player takes them at no cost: its first row holds every channel and the speed anyway).
  const bool first = pattern_.rows.empty();
  PreparedRow& cells = pattern_.rows.emplace_back();
  PreparedCell* free = nullptr;
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    PreparedCell& cell = cells[c];
    if (entries) {
      const TrackerEntry& entry = (*entries)[c];
      // A stored note of 0 is nothing to the tracker; the player would silence the channel.
      cell.note = entry.note;
      cell.instrument = entry.instrument;
      cell.volume = entry.volume;
      if (!entry.effect_free() && !laid_out(entry)) {
        cell.effect = entry.effect;
        cell.param = entry.param;
      }
    }
    if (!free && cell.effect_free()) free = &cell;
    const std::uint8_t sounding = played.sounding[c];
    const std::uint8_t after =
        select_byte(cell.note != 0, sounding_after(cell.note), player_notes_[c]);
    if (after != sounding || (first && cell.note == 0)) {
      cell.note = sounding != 0 ? sounding : xm::kKeyOff;
      // The notes of a row played out, and the note the next row comes back to, are its own,
      // not a note held over.
      if (played.by_volume >> c & 1u) {
        ++summary_.notes_by_volume;
      } else if (sounding != 0 && !played_out_ && !after_played_out_[c]) {
        ++summary_.notes_restated;
      }
    }
    player_notes_[c] = sounding;
    after_played_out_[c] = played_out_;
  }
  if (first || ticks != player_speed_) {
    if (!free) free = &cells[xm::kChannels - 1];
    free->effect = xm::kSetSpeedEffect;
    free->param = ticks;
    player_speed_ = ticks;
    if (!had_speed) ++summary_.speeds_restated;
  }
}

void UnrolledPass::row_played(const TrackerVisit& visit, const PlayedRow& played) {
  ++summary_.tracker_rows;
  ++played_;
  if (played.delay > 0) ++summary_.delayed_rows;
  std::uint64_t ticks = played.ticks();
  bool had_speed = false;
  bool effects = false;
  for (const TrackerEntry& entry : *played.entries) {
    if (entry.effect_free()) continue;
    effects = true;
    // A BPM effect that sets the BPM the song already has changes nothing.
    if (entry.sets_bpm() && entry.param != bpm_) {
      bpm_changes_.add(PassPlace{visit.order, visit.pattern, played.row, 0, entry.param});
      bpm_ = entry.param;
    }
    had_speed |= entry.sets_speed();
  }
  // A row of no tick is not heard: what it starts sounds from the next row that is.
  if (ticks == 0) return;
  if (ticks > kMaxSpeed) ++summary_.rows_split;
  add_pieces(played, ticks, had_speed, effects);
}

// A row becomes rows of no more ticks than a speed can say; one whose notes change within it,
// rows of the ticks between the changes, each restating the notes it sounds.
void UnrolledPass::add_pieces(const PlayedRow& played, std::uint64_t ticks, bool had_speed,
                              bool effects) {
  // Notes change within a row, and are delayed, only by effects.
  const bool changes_within = effects && played.changes_within();
  if (rows_only_ && changes_within) count_left_out(played);
  const bool played_out = !rows_only_ && changes_within;
  if (played_out) ++summary_.played_out_rows;
  played_out_ = played_out;
  // The row and its entries are copied only where a piece differs from them: they were just
  // written byte by byte, and a copy read whole waits for those writes.
  PlayedRow piece;
  if (played_out) piece = played;
  const PlayedRow& row = played_out ? piece : played;
  // A delayed note takes its instrument and volume where it starts: they go with it into the
  // piece from its tick, and one that never comes is not written.
  TrackerRow entries{};
  TrackerRow delayed{};
  const TrackerRow* first = played.entries;
  for (unsigned c = 0; c < xm::kChannels && effects; ++c) {
    const TrackerEntry& entry = (*played.entries)[c];
    if (entry.note_delay() == 0) continue;
    if (first == played.entries) entries = *played.entries;
    first = &entries;
    if (played.changes_from[c] != 0) delayed[c] = entry.without_effect();
    entries[c] = TrackerEntry{false, 0, 0, 0, entry.effect, entry.param};
  }
  for (std::uint64_t start = 0; start < ticks && overflow_.ok();) {
    std::uint64_t end = std::min(ticks, start + kMaxSpeed);
    if (played_out) {
      piece.sounding = played.notes_at(start);
      end = start + 1;
      while (end < ticks && end - start < kMaxSpeed && played.notes_at(end) == piece.sounding) {
        ++end;
      }
      if (start > 0) ++summary_.played_out_rows_added;
    }
    add_row(start == 0 ? first : &entries, row, static_cast<std::uint8_t>(end - start), had_speed);
    if (played_out && start > 0 && overflow_.ok()) pattern_.mark_added();
    start = end;
    if (start == ticks) break;
    // The pieces after the first carry no entry of their own but the delayed notes that start
    // there, and the row's own length.
    for (unsigned c = 0; c < xm::kChannels; ++c) {
      entries[c] = played.changes_from[c] == end ? delayed[c] : TrackerEntry{};
    }
    had_speed = true;
  }
  played_out_ = false;
}

void UnrolledPass::count_left_out(const PlayedRow& played) {
  for (unsigned c = 0; c < xm::kChannels; ++c) {
    const TrackerEntry& entry = (*played.entries)[c];
    std::optional<TickEvent> event;
    if (entry.arpeggio() && played.sounding[c] != 0) {
      event = kArpeggio;
    } else if (played.changes_from[c] != 0) {
      switch (entry.tick_event().change) {
        case TrackerEntry::TickChange::kNoteDelay:
          event = kNoteDelay;
          break;
        case TrackerEntry::TickChange::kNoteCut:
          event = kNoteCut;
          break;
        case TrackerEntry::TickChange::kKeyOff:
          event = kKeyOffEffect;
          break;
        case TrackerEntry::TickChange::kNone:
          break;
      }
    }
    if (event) left_out_[*event].add(PassPlace{visit_.order, visit_.pattern, played.row, c + 1, 0});
  }
}

Status UnrolledPass::finish() {
  close_pattern();
  if (!overflow_.ok()) return overflow_;
  if (orders_.empty()) {
    return Status::fault(
        "Error: FastTracker 2 stops this song (speed 0) before it plays any of it\n");
  }
  for (const bool played : played_orders_) summary_.orders_unreached += played ? 0u : 1u;
  for (const std::vector<std::uint32_t>& states : entry_states_) {
    summary_.patterns_by_state += states.size() > 1 ? 1u : 0u;
  }
  summary_.orders_after = static_cast<std::uint32_t>(orders_.size());
  summary_.patterns_after = patterns();
  return Status();
}

void UnrolledPass::open_pattern(std::uint32_t row) {
  if (orders_.size() == kMaxOrders) {
    overflow_ = Status::fault("Error: the prepared song needs more than " +
                              std::to_string(kMaxOrders) + " order entries, from " +
                              place_text(PassPlace{visit_.order, visit_.pattern, row, 0, 0}) +
                              " of the tracker's pass\n");
    return;
  }
  open_ = true;
  // The rows' room is kept from one pattern to the next.
  pattern_.duty = visit_.duty;
  pattern_.rows.clear();
  pattern_.rows.reserve(kMaxPatternRows);
  pattern_.added.clear();
  player_notes_.fill(0);
  after_played_out_.fill(false);
  player_speed_ = tempo_;
}

void UnrolledPass::close_pattern() {
  if (!open_) return;
  open_ = false;
  // No more patterns than order entries, which open_pattern() bounds: a search is quick.
  const PatternKey key = key_of(pattern_, key_seeds_);
  const auto found = std::find(keys_.begin(), keys_.end(), key);
  const auto index = static_cast<std::uint32_t>(found - keys_.begin());
  if (found == keys_.end()) {
    keys_.push_back(key);
    outlet_->new_pattern(index, pattern_);
  }
  orders_.push_back(static_cast<std::uint8_t>(index));
  if (first_of_visit_) {
    std::vector<std::uint32_t>& states = entry_states_[visit_.pattern];
    if (std::find(states.begin(), states.end(), index) == states.end()) states.push_back(index);
    first_of_visit_ = false;
  }
}

}  // namespace xm2t
