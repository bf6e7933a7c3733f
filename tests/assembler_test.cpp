// music.asm read by a real Z80 assembler (pasmo): it must assemble, and the bytes must be what
// the text means to the player.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "example_module.h"
#include "program_runs.h"
#include "stress_modules.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;
using xmfixture::Pattern;

// Assembles `text` with pasmo at origin 0 and returns the binary image.
Bytes assemble(const std::string& text) {
  Scratch scratch;
  const fs::path dir = scratch.work();
  write_file(dir / "music.asm", text);
  const std::string command =
      "cd '" + dir.string() + "' && pasmo music.asm music.bin >pasmo.log 2>&1";
  const int status = std::system(command.c_str());
  const std::string image = read_file((dir / "music.bin").string());
  const std::string log = read_file((dir / "pasmo.log").string());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  return Bytes(image.begin(), image.end());
}

// What the player expects from the text: labels at their addresses, "db" one byte, "dw" words
// stored low byte first, "#" marking hexadecimal.
Bytes image_the_text_means(const std::string& text) {
  std::map<std::string, unsigned> labels;
  std::vector<std::pair<bool, std::vector<std::string>>> data;  // (is word, items)
  unsigned address = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != '\t') {
      labels[line] = address;
      continue;
    }
    const bool word = line.compare(1, 3, "dw ") == 0;
    EXPECT_TRUE(word || line.compare(1, 3, "db ") == 0) << line;
    std::vector<std::string> items;
    std::istringstream list(line.substr(4));
    for (std::string item; std::getline(list, item, ',');) items.push_back(item);
    address += static_cast<unsigned>(items.size()) * (word ? 2 : 1);
    data.emplace_back(word, items);
  }
  Bytes image;
  for (const auto& [word, items] : data) {
    for (const std::string& item : items) {
      unsigned value = 0;
      if (item[0] == '#') {
        value = static_cast<unsigned>(std::stoul(item.substr(1), nullptr, 16));
      } else if (labels.count(item)) {
        value = labels[item];
      } else {
        EXPECT_EQ(item, "0") << "unresolved label";
      }
      image.push_back(static_cast<std::uint8_t>(value & 0xFF));
      if (word) image.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  }
  return image;
}

TEST(Assembler, SmallPatternAssemblesToThePlayersBytes) {
  if (!require_tool("pasmo")) return;
  const MemoryRun run = convert(three_row_module());
  ASSERT_EQ(run.exit_status, kExitSuccess);
  const Bytes expected = {
      0x04, 0x00,                                                  // sequence: ptn0 at address 4
      0x00, 0x00,                                                  // end of sequence
      0x20,                                                        // duty
      0x40, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c,  // flags, speed, ch4..ch1
      0x00, 0x06,                                                  // no change
      0x04, 0x06, 0x00, 0x18, 0x00, 0x0c,                          // channel 2 changed
      0x00, 0x00,                                                  // end of pattern
  };
  EXPECT_EQ(assemble(run.asm_text), expected);
}

// The report's size line is what an assembler stores for the converter's text.
TEST(Assembler, ReportedSizeIsWhatPasmoStores) {
  if (!require_tool("pasmo")) return;
  for (const xmfixture::Module& module :
       {xmfixture::example_module(), xmfixture::busy_module(12, 256)}) {
    const Bytes bytes = module.build();
    const ReportRun report = report_on(bytes);
    ASSERT_TRUE(report.status.ok()) << report.status.line();
    const std::string_view kSizeLine = "music.asm assembles to ";
    const std::size_t at = report.text.find(kSizeLine);
    ASSERT_NE(at, std::string::npos) << report.text;
    const std::uint64_t reported = std::stoull(report.text.substr(at + kSizeLine.size()));
    EXPECT_EQ(reported, assemble(convert(bytes).asm_text).size());
  }
}

// Channel 4 plays a new note on every row, channel 1 now and then: with the channels in their
// stored order nearly every row writes all four values.
xmfixture::Module channel_four_busy_module() {
  Pattern pattern = rows(32);
  for (std::uint8_t row = 0; row < 32; ++row) {
    pattern.row({row % 8 == 0 ? note(static_cast<std::uint8_t>(49 + row / 8)) : Bytes{0x80},
                 row % 4 == 0 ? note(61) : Bytes{0x80}, Bytes{0x80},
                 note(static_cast<std::uint8_t>(25 + row % 12))});
  }
  xmfixture::Module module = single_pattern_module(pattern);
  module.patterns.push_back(pattern);
  module.orders = {0, 1, 0};
  return module;
}

// The channel order the report suggests saves what it says: the module with its channels in that
// order assembles to that many bytes fewer.
TEST(Assembler, SuggestedChannelOrderSavesWhatTheReportSays) {
  if (!require_tool("pasmo")) return;
  const xmfixture::Module module = channel_four_busy_module();
  const ReportRun report = report_on(module.build());
  ASSERT_TRUE(report.status.ok()) << report.status.line();
  std::array<unsigned, 4> order{};
  unsigned saving = 0;
  const std::size_t at = report.text.find("channel order ");
  ASSERT_NE(at, std::string::npos) << report.text;
  ASSERT_EQ(std::sscanf(report.text.c_str() + at,
                        "channel order %u, %u, %u, %u (channel %*u first) would save %u bytes",
                        &order[0], &order[1], &order[2], &order[3], &saving),
            5)
      << report.text;
  const std::size_t stored = assemble(convert(module).asm_text).size();
  const std::size_t reordered =
      assemble(convert(xmfixture::with_channel_order(module, order)).asm_text).size();
  EXPECT_GT(saving, 0u);
  EXPECT_EQ(stored - reordered, saving);
}

// Speed 0 on a first row, then on a row that changes nothing, whose word is the end word.
xmfixture::Module speed_zero_rows_module() {
  xmfixture::Pattern pattern{.rows = 2};
  pattern.row({xmfixture::packed({.effect = 0x0F, .param = 0})}).row({});
  return single_pattern_module(pattern);
}

struct AssembleCase : NamedCase {
  std::function<xmfixture::Module()> module;
};

class AssembleTest : public ::testing::TestWithParam<AssembleCase> {};

TEST_P(AssembleTest, AssemblesToWhatTheTextMeans) {
  if (!require_tool("pasmo")) return;
  const MemoryRun run = convert(GetParam().module());
  ASSERT_EQ(run.exit_status, kExitSuccess) << run.console;
  const Bytes image = assemble(run.asm_text);
  EXPECT_EQ(image, image_the_text_means(run.asm_text));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, AssembleTest,
    ::testing::Values(AssembleCase{"Example", xmfixture::example_module},
                      AssembleCase{"BusyPatterns", [] { return xmfixture::busy_module(12, 256); }},
                      AssembleCase{"UnstoredPatterns", xmfixture::unstored_patterns_module},
                      AssembleCase{"SpeedZeroRows", speed_zero_rows_module}),
    name_of<AssembleCase>);

}  // namespace
}  // namespace xm2t::testing
