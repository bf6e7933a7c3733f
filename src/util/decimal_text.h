// Fractional numbers as text without printf, whose formatting code would double the size of the
// page's core: the digits printf's "%.Nf" gives.
#pragma once

#include <string>

namespace xm2t {

// `value` with `decimals` digits (at most 3) after the point, rounded as "%.Nf" rounds: to the
// nearest, ties to even, on the double's exact value. Exact below 2^52; larger values, which no
// caller gives, are not.
std::string fixed_text(double value, unsigned decimals);

}  // namespace xm2t
