/*
 * Compares two renderings of one report by searching each for fixed labels and reading what
 * follows, without parsing the JSON. The labels must therefore match the report's wording, spacing
 * and key order exactly. Checks run from the sizes through the tracker's pass and the list of
 * differences to the marks, and the first mismatch found is returned as a message.
 */
#include "report_agreement.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace xmfixture {
namespace {

// The number that follows `after` in `text`, where it is found.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view after) {
  // Only the first occurrence counts: if no digit follows it directly, the result is none, even
  // when a later occurrence has a number.
  const std::size_t at = text.find(after);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t position = at + after.size();
  if (position >= text.size() || text[position] < '0' || text[position] > '9') return std::nullopt;
  std::uint64_t value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[position++] - '0');
  }
  return value;
}

// The lines of `text` after the line `head`, up to the end, without their line ends.
std::vector<std::string> lines_after(const std::string& text, std::string_view head) {
  std::vector<std::string> lines;
  std::size_t at = text.find(head);
  if (at == std::string::npos) return lines;
  at += head.size();
  // A final line end adds no empty line: "a\nb\n" gives a and b. Blank lines in between are kept,
  // and would count as differences.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string report_forms_disagree(const std::string& text, const std::string& json) {
  const auto same = [&](std::string_view what, std::string_view in_text,
                        std::string_view in_json) -> std::string {
    const std::optional<std::uint64_t> a = number_after(text, in_text);
    const std::optional<std::uint64_t> b = number_after(json, in_json);
    // A figure absent from both forms agrees; one absent from a single form differs, even from 0.
    if (a == b) return "";
    return std::string(what) + ": text " + (a ? std::to_string(*a) : "none") + ", JSON " +
           (b ? std::to_string(*b) : "none");
  };
  for (const std::string& differs :
       {same("bytes", "music.asm assembles to ", "\"size\":{\"bytes\":"),
        same("sequence", " bytes (sequence ", "\"sequence\":"),
        same("patterns used", "patterns used:   ", "\"patterns_used\":")}) {
    if (!differs.empty()) return differs;
  }
  // A pass too long to follow has no count of rows in the text.
  const bool too_long = json.find("\"tracker_end\":\"too long\"") != std::string::npos;
  if (too_long !=
      (text.find("one loop:        the tracker does not come back") != std::string::npos)) {
    return "whether the tracker's pass is too long";
  }
  if (!too_long) {
    const std::string rows =
        same("tracker rows", "one loop:        the tracker plays ", "\"tracker_rows\":");
    if (!rows.empty()) return rows;
  }
  std::vector<std::string> differences =
      lines_after(text, "What will play differently from the tracker:\n");
  // The text writes "nothing" for an empty list; left in, it would count as one difference against
  // the JSON's 0.
  if (differences == std::vector<std::string>{"nothing"}) differences.clear();
  const std::optional<std::uint64_t> ways = number_after(json, "\"ways\":");
  // An absent "ways" is unequal to every size, so the JSON must state it even when it is 0.
  if (ways != differences.size()) return "the number of ways the player differs";
  const bool as_the_tracker = text.starts_with("verdict:         the player plays this song as");
  if (as_the_tracker != (differences.empty())) return "the verdict";
  for (const std::string& line : differences) {
    // The search includes both quotes, so a line does not match as a mere part of a longer JSON
    // string.
    if (json.find(json_string(line)) == std::string::npos) return "JSON lacks: " + line;
  }
  // A picture marks the pass's differences from the JSON: each where the text names it.
  const std::pair<std::string_view, std::string_view> marked[] = {
      {"note held in", "notes the player cuts at a pattern start: "},
      {"speed reset", "speeds the player resets at a pattern start: "},
      {"volume silences", "notes the tracker's volume silences: "},
      {"volume brings back", "notes the tracker's volume brings back after a key off: "},
      {"note 0", "note 0 stored on a sounding channel: "}};
  for (const auto& [kind, line] : marked) {
    // The count must directly follow the kind, as in "kind":"speed reset","count":2, which agrees
    // with a 2 after the text's label. A kind that neither form mentions passes.
    const std::string mark = "\"kind\":" + json_string(kind) + ",\"count\":";
    if (const std::string differs = same(kind, line, mark); !differs.empty()) {
      return "mark " + differs;
    }
  }
  return "";
}

}  // namespace xmfixture
