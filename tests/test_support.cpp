/*
 * Runs built modules through the converter, the song report or the preparer without touching the
 * disk, and composes the exact text a test expects back. A module goes from pattern to Module to
 * bytes with build(), and the run helpers take those bytes and return the status together with the
 * output. The expected texts are put together from shared pieces, so a change to the output format
 * has to be made here as well as in the converter.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "report/song_report.h"

namespace xm2t::testing {

MemoryRun convert(const xmfixture::Bytes& module, const std::vector<std::string>& args) {
  return run_in_memory(args, module);
}

MemoryRun convert(const xmfixture::Module& module, const std::vector<std::string>& args) {
  return convert(module.build(), args);
}

ReportRun report_on(const xmfixture::Bytes& module, std::uint8_t duty, ReportForm form) {
  MemorySource source(module);
  StringSink sink;
  TextBuffer out(sink);
  ReportRun run;
  run.status = write_song_report(source, duty, form, out);
  // What the buffer still holds must reach the sink before its text is taken.
  out.flush();
  run.text = sink.take();
  return run;
}

xmfixture::Module single_pattern_module(xmfixture::Pattern pattern) {
  xmfixture::Module module;
  module.orders = {0};
  module.patterns.push_back(std::move(pattern));
  return module;
}

std::string sequence_block(const std::vector<std::string>& patterns) {
  std::string text = "\n;sequence\nloop\n";
  for (const std::string& pattern : patterns) {
    text += "\tdw ptn";
    text += pattern;
    text += '\n';
  }
  return text + "\tdw 0\n\n;pattern data\n";
}

std::string success_console(std::string_view report) {
  return std::string(kBanner) + std::string(report) + "Success!\n";
}

std::string failure_console(std::string_view error, std::string_view report) {
  return std::string(kBanner) + std::string(report) + "Error: " + std::string(error) + "\n";
}

// With 3 rows, speed 6 and duty 32 the lines after the label are db #20, dw #640,#0,#0,#0,#0, then
// dw #600 twice and the closing dw #0000. With no rows only the label and the closing line remain.
std::string empty_block(std::string_view label, unsigned rows, unsigned speed, unsigned duty) {
  char number[16];
  std::string text = "ptn" + std::string(label) + "\n";
  if (rows > 0) {
    std::snprintf(number, sizeof number, "%x", duty);
    text += "\tdb #" + std::string(number) + "\n";
    std::snprintf(number, sizeof number, "%x", speed);
    text += "\tdw #" + std::string(number) + "40,#0,#0,#0,#0\n";
    for (unsigned row = 1; row < rows; ++row) text += "\tdw #" + std::string(number) + "00\n";
  }
  return text + "\tdw #0000\n\n";
}

std::string read_file(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// ASSERT_TRUE leaves only this function when the write fails; the calling test goes on.
void write_module(const std::filesystem::path& path, const xmfixture::Bytes& bytes) {
  ASSERT_TRUE(xmfixture::write_file(path.string(), bytes)) << path;
}

xmfixture::Pattern three_row_pattern() {
  xmfixture::Pattern pattern{.rows = 3};
  // Entries fill the channels from the first, so the third row needs an empty entry to put note 61
  // on channel 2.
  pattern.row({xmfixture::packed({.note = 49})})
      .row({})
      .row({xmfixture::empty_entry(), xmfixture::packed({.note = 61})});
  return pattern;
}

xmfixture::Bytes three_row_module() {
  return single_pattern_module(three_row_pattern()).build();
}

// A length beyond the end would append zero bytes instead of cutting.
xmfixture::Bytes cut(xmfixture::Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

std::string three_row_asm() {
  return sequence_block({"0"}) +
         "ptn0\n\tdb #20\n\tdw #640,#0,#0,#0,#c00\n\tdw #600\n\tdw #604,#1800,#c00\n\tdw #0000\n\n";
}

namespace {

PreparedInMemory prepare_once(const xmfixture::Bytes& module, PrepareOptions options,
                              ScratchStore* scratch) {
  PreparedInMemory prepared;
  MemorySource source(module);
  ModulePreparer preparer(source, options);
  prepared.status = preparer.prepare(scratch);
  prepared.summary = preparer.summary();
  VectorSink whole;
  // Nothing is written of a module that does not prepare.
  EXPECT_EQ(preparer.write(whole), prepared.status.ok());
  prepared.bytes = whole.bytes();
  return prepared;
}

}  // namespace

// Each call prepares the module twice, with and without scratch, and returns the run with scratch.
PreparedInMemory prepare_in_memory(const xmfixture::Bytes& module, PrepareOptions options) {
  VectorScratch scratch;
  PreparedInMemory prepared = prepare_once(module, options, &scratch);
  // Written from the patterns kept, or by following the song again: the same module.
  const PreparedInMemory again = prepare_once(module, options, nullptr);
  EXPECT_EQ(prepared.bytes, again.bytes);
  return prepared;
}

xmfixture::Pattern rows(std::uint16_t count) {
  return xmfixture::Pattern{.rows = count};
}

xmfixture::Bytes note(std::uint8_t number) {
  return xmfixture::packed({.note = number});
}

// FastTracker 2 reads parameters from 0x20 up as BPM, so a speed stays below that; 0 stops the
// tracker.
xmfixture::Bytes speed(std::uint8_t param) {
  return xmfixture::packed({.effect = 0x0F, .param = param});
}

}  // namespace xm2t::testing
