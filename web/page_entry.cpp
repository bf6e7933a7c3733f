// The browser page's entry into the converter and the report: what main.cpp is over the disk, this
// is over the page's worker. The module stays in the worker's memory and is read through a window;
// the text of music.asm leaves in chunks as it is produced, so neither is ever whole in here.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/byte_source.h"
#include "options.h"
#include "prepare/prepare_run.h"
#include "report/report_run.h"
#include "run.h"
#include "util/text_buffer.h"

namespace {

// Where a text goes in the worker; the numbers are the page script's.
enum TextKind : int {
  kConsoleText = 0,
  kAsmChunk = 1,
  kReportText = 2,
  kPrepareText = 3,
  kPreparedChunk = 4,
  kReportJson = 5
};

// clang-format off
EM_JS(double, read_module_bytes, (double offset, std::uint8_t* into, std::size_t bytes), {
  return Module.readModule(offset, HEAPU8.subarray(into, into + bytes));
});
EM_JS(void, take_text, (int kind, const char* text, std::size_t bytes), {
  Module.takeText(kind, HEAPU8.subarray(text, text + bytes));
});
EM_JS(void, drop_asm_text, (), {
  Module.dropAsmText();
});
// clang-format on

// The module the worker holds, copied in a window at a time.
class WorkerModule final : public xm2t::ByteSource {
 public:
  explicit WorkerModule(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool load(std::uint64_t offset, xm2t::ByteWindow& window) override {
    const std::uint64_t wanted = std::min<std::uint64_t>(kWindowBytes, size_ - offset);
    const double copied = read_module_bytes(static_cast<double>(offset), bytes_.get(),
                                            static_cast<std::size_t>(wanted));
    if (copied != static_cast<double>(wanted)) return false;
    window = xm2t::ByteWindow{offset, {bytes_.get(), static_cast<std::size_t>(wanted)}};
    return true;
  }

 private:
  static constexpr std::size_t kWindowBytes = 2 * kMinWindowBytes;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_{new std::uint8_t[kWindowBytes]};
};

class WorkerSink final : public xm2t::TextSink {
 public:
  explicit WorkerSink(TextKind kind) : kind_(kind) {}
  bool write(std::string_view text) override {
    take_text(kind_, text.data(), text.size());
    return true;
  }

 private:
  TextKind kind_;
};

// The prepared module's bytes, handed to the worker as they come.
class WorkerBytes final : public xm2t::ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    take_text(kPreparedChunk, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
};

// music.asm is a file the page offers once the run has succeeded; after a fault the chunks it
// took are dropped.
class WorkerFiles final : public xm2t::RunFiles {
 public:
  explicit WorkerFiles(WorkerModule& module) : module_(module) {}
  xm2t::ByteSource* open_module() override { return &module_; }
  xm2t::Status create_output() override { return xm2t::Status(); }
  xm2t::TextSink& output() override { return asm_chunks_; }
  bool finish_output() override { return true; }
  void discard_output() override { drop_asm_text(); }

 private:
  WorkerModule& module_;
  WorkerSink asm_chunks_{kAsmChunk};
};

}  // namespace

// Converts the worker's module as `xm2tarvelin [duty] [-v]` would, an empty duty standing for none.
// Returns the exit status; the console text and the chunks of music.asm go to the worker.
extern "C" EMSCRIPTEN_KEEPALIVE int xm2t_convert(double module_size, const char* duty,
                                                 int verbose) {
  std::vector<std::string_view> args;
  if (*duty != '\0') args.emplace_back(duty);
  if (verbose) args.emplace_back("-v");
  WorkerModule module(static_cast<std::uint64_t>(module_size));
  WorkerFiles files(module);
  WorkerSink console_text(kConsoleText);
  xm2t::TextBuffer console(console_text);
  const int exit_status = xm2t::run_converter(args, files, console);
  console.flush();
  return exit_status;
}

// The global duty the converter reads from `duty` (an empty text: none given), for the page to
// say what a value was read as; -1 where the converter refuses it.
extern "C" EMSCRIPTEN_KEEPALIVE int xm2t_duty(const char* duty) {
  std::uint8_t global_duty = xm2t::Options{}.global_duty;
  if (*duty != '\0' && !xm2t::read_duty_argument(duty, global_duty).ok()) return -1;
  return global_duty;
}

// Reports on the worker's module as `xm2tarvelin-report [-d DUTY]` would, its text (or the one
// error line) to the worker; with `json`, as `--json` would, for the page's pictures. Returns
// false when the report could not be made.
extern "C" EMSCRIPTEN_KEEPALIVE int xm2t_report(double module_size, const char* duty, int json) {
  WorkerSink report_text(json ? kReportJson : kReportText);
  xm2t::TextBuffer out(report_text);
  std::uint8_t global_duty = xm2t::Options{}.global_duty;
  xm2t::Status status;
  bool reported = false;
  if (*duty != '\0') status = xm2t::read_duty_argument(duty, global_duty);
  if (!status.ok()) {
    out << status.line();
  } else {
    WorkerModule module(static_cast<std::uint64_t>(module_size));
    reported = xm2t::run_report(module, global_duty, out,
                                json ? xm2t::ReportForm::kJson : xm2t::ReportForm::kText);
  }
  out.flush();
  return reported;
}

// Prepares the worker's module, named `name`, as `xm2tarvelin-prepare NAME music.xm` would: what it
// did and its warnings, as the program prints them, or its error line go to the worker as text,
// the prepared module in chunks. Returns true when the module was prepared.
extern "C" EMSCRIPTEN_KEEPALIVE int xm2t_prepare(double module_size, const char* name) {
  WorkerModule module(static_cast<std::uint64_t>(module_size));
  WorkerSink prepare_text(kPrepareText);
  xm2t::TextBuffer out(prepare_text);
  WorkerBytes prepared;
  // No scratch room for the patterns: the code that keeps them would take the page past its
  // budget in bytes, and a second pass over a typical song costs a few milliseconds.
  const xm2t::PrepareEnd end =
      xm2t::run_prepare(module, name, "music.xm", {}, {prepared}, {out, &out});
  out.flush();
  return end == xm2t::PrepareEnd::kPrepared;
}
