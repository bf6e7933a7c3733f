// What preparing did and where the player still parts from the tracker, in the composer's words:
// the warnings of a pass unrolled, and the summary (write_prepare_summary(), prepared_module.h).
#pragma once

#include "module/tracker_walk.h"
#include "prepare/prepared_module.h"
#include "prepare/unrolled_pass.h"

namespace xm2t {

// Adds the warnings of `pass`, unrolled by `unrolled`, to `summary`; `played_otherwise`, the
// channels whose notes the tracker plays otherwise when it comes back to the start
// (played_otherwise_again()).
void add_flow_warnings(const TrackerPass& pass, const UnrolledPass& unrolled,
                       const std::array<bool, xm::kChannels>& played_otherwise,
                       PrepareSummary& summary);

}  // namespace xm2t
