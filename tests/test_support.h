// Helpers shared by the test files: running the converter in memory on built modules, and the
// fixed texts around what a test checks.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "memory_run.h"
#include "prepare/prepared_module.h"
#include "report/song_report.h"
#include "xm_builder.h"

namespace xm2t::testing {

inline constexpr std::string_view kBanner = "XM 2 TARVELIN CONVERTER\n";

// Runs the converter in memory on `module` with the command-line arguments `args`.
MemoryRun convert(const xmfixture::Bytes& module, const std::vector<std::string>& args = {});
MemoryRun convert(const xmfixture::Module& module, const std::vector<std::string>& args = {});

// The song report on `module` with the global duty `duty`: its fault, or its whole text.
struct ReportRun {
  Status status;
  std::string text;
};
ReportRun report_on(const xmfixture::Bytes& module, std::uint8_t duty = 0x20,
                    ReportForm form = ReportForm::kText);

// Serves a module whose bytes from `unreadable_from` on cannot be read, though they are there.
class UnreadableTail final : public ByteSource {
 public:
  UnreadableTail(const xmfixture::Bytes& bytes, std::uint64_t unreadable_from)
      : bytes_(bytes), unreadable_from_(unreadable_from) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool load(std::uint64_t offset, ByteWindow& window) override {
    if (offset >= unreadable_from_) return false;
    window = ByteWindow{0, std::span(bytes_).first(static_cast<std::size_t>(unreadable_from_))};
    return true;
  }

 private:
  const xmfixture::Bytes& bytes_;
  std::uint64_t unreadable_from_;
};

// A module prepared in memory: the fault, or the whole prepared module and what was done.
struct PreparedInMemory {
  Status status;
  std::vector<std::uint8_t> bytes;
  PrepareSummary summary;
};
PreparedInMemory prepare_in_memory(const xmfixture::Bytes& module, PrepareOptions options = {});

// A pattern of `count` rows, to be filled with row(); a packed entry with only a note; one with
// only the speed effect and its parameter.
xmfixture::Pattern rows(std::uint16_t count);
xmfixture::Bytes note(std::uint8_t number);
xmfixture::Bytes speed(std::uint8_t param);

// A module whose order list plays pattern 0 once, and pattern 0 is `pattern`.
xmfixture::Module single_pattern_module(xmfixture::Pattern pattern);

// The sequence block for an order list written as label numbers in hexadecimal ("0", "85").
std::string sequence_block(const std::vector<std::string>& patterns);

// Console text of a successful run: banner, `report`, "Success!".
std::string success_console(std::string_view report = "");
// Console text of a failed run: banner, `report`, then `error` as its own line.
std::string failure_console(std::string_view error, std::string_view report = "");

// A block of a pattern with `rows` empty rows at speed `speed` and duty `duty`.
std::string empty_block(std::string_view label, unsigned rows, unsigned speed, unsigned duty);

// A case of a table: its name is what the test lists show, for the test and for its parameter.
struct NamedCase {
  std::string name;
};
template <std::derived_from<NamedCase> Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
template <std::derived_from<NamedCase> Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// `bytes` cut to their first `length`.
xmfixture::Bytes cut(xmfixture::Bytes bytes, std::size_t length);

// Reads a whole file; empty when it is missing or no regular file.
std::string read_file(const std::string& path);
void write_file(const std::filesystem::path& path, std::string_view text);
void write_module(const std::filesystem::path& path, const xmfixture::Bytes& bytes);

// The small pattern whose text is known by heart: three rows, C-4 on channel 1, then nothing,
// then C-5 on channel 2.
xmfixture::Pattern three_row_pattern();
// A module that plays it once.
xmfixture::Bytes three_row_module();
// Its music.asm with the default duty.
std::string three_row_asm();

}  // namespace xm2t::testing
