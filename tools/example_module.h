// The example tune shipped with the converter: three 16-row patterns on four channels, played
// 0, 1, 0, 2, with a square-wave instrument so that a tracker plays it too.
#pragma once

#include "xm_builder.h"

namespace xmfixture {

Module example_module();

}  // namespace xmfixture
