// What preparing did and where the player still parts from the tracker, in the composer's words:
// the warnings of a pass unrolled, and the summary (write_prepare_summary(), prepared_module.h).
#pragma once

#include "module/tracker_walk.h"
#include "prepare/prepared_module.h"
#include "prepare/unrolled_pass.h"

namespace xm2t {

// Adds the warnings of `pass`, unrolled by `unrolled`, of the song `tracker`, to `summary`.
void add_flow_warnings(const TrackerPass& pass, const UnrolledPass& unrolled,
                       const TrackerSong& tracker, PrepareSummary& summary);

}  // namespace xm2t
