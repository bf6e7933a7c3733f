// What preparing did and where the player still parts from the tracker, in the composer's words:
// the warnings of a pass laid out, and the summary (write_prepare_summary(), prepared_module.h).
#pragma once

#include "module/tracker_walk.h"
#include "prepare/pass_layout.h"
#include "prepare/prepared_module.h"

namespace xm2t {

// Adds the warnings of `pass`, laid out by `layout`, to `summary`.
void add_flow_warnings(const TrackerPass& pass, const PassLayout& layout, PrepareSummary& summary);

}  // namespace xm2t
