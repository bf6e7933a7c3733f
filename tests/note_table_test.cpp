#include "output/note_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace xm2t {
namespace {

// The table is equal temperament from 192, rounded, except two entries the player holds one higher;
// this catches a mistyped value anywhere in it.
TEST(NoteCounters, FollowEqualTemperamentWithThePlayersTwoExceptions) {
  ASSERT_EQ(note_counters.size(), 97u);
  EXPECT_EQ(note_counters[0], 0);
  for (int note = 1; note <= 96; ++note) {
    const long tempered = std::lround(192.0 * std::pow(2.0, (note - 1) / 12.0));
    const long expected = (note == 57 || note == 95) ? tempered + 1 : tempered;
    EXPECT_EQ(note_counters[static_cast<std::size_t>(note)], expected) << "note " << note;
  }
  EXPECT_EQ(note_counters[49], 3072);
  EXPECT_EQ(note_counters[57], 4877);
  EXPECT_EQ(note_counters[95], 43790);
  EXPECT_EQ(note_counters[96], 46393);
}

}  // namespace
}  // namespace xm2t
