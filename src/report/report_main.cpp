// xm2tarvelin-report: tells the composer what the TARVELIN player will make of a module.
//
//   xm2tarvelin-report [--json] [-d DUTY] [FILE]
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk_files.h"
#include "options.h"
#include "report/report_run.h"
#include "util/errors.h"
#include "util/text_buffer.h"
#include "version.h"

namespace {

constexpr int kReported = 0;
constexpr int kConverterFails = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: xm2tarvelin-report [--json] [-d DUTY] [FILE]\n"
    "Reports what the TARVELIN player will make of an XM module (FILE, music.xm by default):\n"
    "the size of music.asm, what the player will not play, and what it plays differently.\n"
    "  -d DUTY    the global duty, as the converter reads it (default 32, 0x20)\n"
    "  --json     the same report as JSON, for scripts\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "xm2tarvelin-report: %s\n%.*s", message.c_str(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return kUsageError;
}

struct Arguments {
  std::string file = "music.xm";
  std::uint8_t duty = xm2t::Options{}.global_duty;
  xm2t::ReportForm form = xm2t::ReportForm::kText;
};

// Reads the command line; returns the exit status when the run ends here.
std::optional<int> read_arguments(const std::vector<std::string_view>& args, Arguments& read,
                                  xm2t::TextBuffer& out) {
  bool file_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out << kUsage;
      return kReported;
    }
    if (arg == "--version") {
      out << "xm2tarvelin-report " << xm2t::kVersion << '\n';
      return kReported;
    }
    if (arg == "--json") {
      read.form = xm2t::ReportForm::kJson;
      continue;
    }
    if (arg == "-d") {
      if (i + 1 == args.size()) return usage_error("-d needs a duty value");
      // The converter's own reading of its duty argument, and its message.
      const xm2t::Status status = xm2t::read_duty_argument(args[++i], read.duty);
      if (!status.ok()) {
        std::fputs(status.line().c_str(), stderr);
        return kUsageError;
      }
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option " + std::string(arg));
    if (file_given) return usage_error("one module at a time");
    read.file = arg;
    file_given = true;
  }
  return std::nullopt;
}

// Stops a run whose standard output or error is the module itself (`xm2tarvelin-report song.xm
// >> song.xm`) before it writes a line into it: true when it did, after saying so on the other
// stream (nowhere when both are the module).
bool console_is_module(const Arguments& arguments) {
  return xm2t::stop_if_console_is_input(arguments.file.c_str(), "xm2tarvelin-report",
                                        "the module to report on");
}

// Reads the module and writes the report on it to `out`; the exit status.
int report(const Arguments& arguments, xm2t::TextBuffer& out) {
  if (!xm2t::errors::memory_to_run()) {
    xm2t::write_report_failure(xm2t::errors::report_out_of_memory_line(), arguments.form, out);
    return kConverterFails;
  }
  if (console_is_module(arguments)) return kConverterFails;
  xm2t::FileSource module;
  if (!module.open(arguments.file.c_str())) {
    xm2t::write_report_failure(
        xm2t::errors::cannot_open_file(arguments.file, module.reason()).line(), arguments.form,
        out);
    return kConverterFails;
  }
  return xm2t::run_report(module, arguments.duty, out, arguments.form, arguments.file)
             ? kReported
             : kConverterFails;
}

}  // namespace

int main(int argc, char** argv) {
  if (!xm2t::ready_process()) return kConverterFails;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  xm2t::ConsoleSink standard_output;
  xm2t::TextBuffer out(standard_output);
  Arguments arguments;
  int exit_status = kReported;
  if (const std::optional<int> status = read_arguments(args, arguments, out)) {
    exit_status = *status;
  } else {
    exit_status = report(arguments, out);
  }
  // A report that cannot be written is no report: say so where it can still be read.
  if (!out.flush()) {
    std::fputs("xm2tarvelin-report: could not write the report to standard output\n", stderr);
    return kConverterFails;
  }
  return exit_status;
}
