// Modules that put the converter under load, for tests, benchmarks and the fuzzer's seeds.
#pragma once

#include <cstdint>

#include "xm_builder.h"

namespace xmfixture {

// A module whose patterns are full of entries of every kind, the same on every call: notes (key
// off included) on most entries, some speed effects and duty bytes, packed and unpacked entries.
// The order list plays the patterns in number order (at most the first 256).
Module busy_module(unsigned pattern_count, std::uint16_t rows);

// The most patterns (65535 of one empty row) and the longest order list (65535 entries, naming
// every pattern number an entry can name) that a header can declare.
Module largest_counts_module();

// `pattern_count` empty patterns (at most 256), each declaring 65535 rows, played in number order:
// a few kilobytes that convert into about 9.4 MB of text per 16 patterns.
Module tallest_module(unsigned pattern_count);

// `pattern_count` patterns (at most 256) of `rows` rows at tempo 0, each row a new note on channel
// 1: at 13107 rows a pattern's packed data is as large as it can be, and every row is a finding of
// the report (speed 0 on a row that changes something).
Module speed_zero_module(unsigned pattern_count, std::uint16_t rows);

// busy_module(pattern_count, rows) with one row more at the end of its last pattern, whose
// channel 2 holds note 98, past the last note: a fault that comes after most of the text.
Module late_fault_module(unsigned pattern_count, std::uint16_t rows);

// Three busy patterns of 64 rows and an order list that also names pattern numbers the module
// does not store (7 and 0x85).
Module unstored_patterns_module();

}  // namespace xmfixture
