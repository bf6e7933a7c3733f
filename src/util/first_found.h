// How often something is found, and where first: the one shape every finding of the programs
// takes, whatever a place is to it.
#pragma once

#include <cstdint>

namespace xm2t {

template <typename Place>
struct FirstFound {
  std::uint64_t count = 0;
  Place first{};

  // `times` more, the first of them at `place`.
  void add(const Place& place, std::uint64_t times = 1) {
    if (count == 0) first = place;
    count += times;
  }
};

}  // namespace xm2t
