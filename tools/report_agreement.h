// Whether the report's two forms, text and JSON, tell the same figures of one module: the tests
// and the fuzzer hold them to each other with it.
#pragma once

#include <string>

namespace xmfixture {

// Empty when the text report `text` and the JSON report `json` agree on the verdict, the sizes,
// the tracker's rows and every line of the last list; otherwise what differs.
std::string report_forms_disagree(const std::string& text, const std::string& json);

}  // namespace xmfixture
