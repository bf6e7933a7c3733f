// xm2tarvelin-prepare: rewrites a module so that the TARVELIN player plays it as FastTracker 2
// does.
//
//   xm2tarvelin-prepare [-q] [--keep-channel-order] [--force] SONG.xm [OUT.xm]
#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk_files.h"
#include "module/byte_source.h"
#include "prepare/prepared_module.h"
#include "util/text_buffer.h"
#include "version.h"

namespace {

constexpr int kPrepared = 0;
constexpr int kInputError = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: xm2tarvelin-prepare [-q] [--keep-channel-order] [--force] SONG.xm [OUT.xm]\n"
    "Rewrites an XM module (SONG.xm) so that the TARVELIN player plays it as FastTracker 2 does,\n"
    "into OUT.xm (music.xm by default), for xm2tarvelin to convert next.\n"
    "  --keep-channel-order  keep the channels where they are (by default the cheapest order)\n"
    "  --force               replace OUT.xm even when this program did not write it\n"
    "  -q, --quiet           say nothing but warnings and errors\n"
    "  -h, --help            show this text\n"
    "  --version             show the version\n";

struct Arguments {
  std::string song;
  std::string out = "music.xm";
  bool quiet = false;
  bool force = false;
  xm2t::PrepareOptions options;
};

void say(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

int usage_error(const std::string& message) {
  say(stderr, "xm2tarvelin-prepare: " + message + "\n" + std::string(kUsage));
  return kUsageError;
}

int input_error(const std::string& message) {
  say(stderr, "xm2tarvelin-prepare: " + message + "\n");
  return kInputError;
}

// Reads the command line; returns the exit status when the run ends here.
std::optional<int> read_arguments(const std::vector<std::string_view>& args, Arguments& read) {
  std::vector<std::string_view> files;
  bool options_end = false;
  for (const std::string_view arg : args) {
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      say(stdout, std::string(kUsage));
      return kPrepared;
    } else if (arg == "--version") {
      say(stdout, "xm2tarvelin-prepare " + std::string(xm2t::kVersion) + "\n");
      return kPrepared;
    } else if (arg == "-q" || arg == "--quiet") {
      read.quiet = true;
    } else if (arg == "--force") {
      read.force = true;
    } else if (arg == "--keep-channel-order") {
      read.options.keep_channel_order = true;
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  if (files.empty()) return usage_error("which module? name the song to prepare");
  if (files.size() > 2) return usage_error("one song and one output at most");
  read.song = files[0];
  if (files.size() == 2) read.out = files[1];
  return std::nullopt;
}

// Whether the module at `path` carries the mark of this program.
bool written_by_prepare(const std::string& path) {
  xm2t::FileSource file;
  if (!file.open(path.c_str())) return false;
  const std::string_view mark(xm2t::kPreparedMark);
  xm2t::ByteWindow window;
  if (file.size() < xm2t::xm::kTrackerNameOffset + mark.size() ||
      !file.load(xm2t::xm::kTrackerNameOffset, window)) {
    return false;
  }
  for (std::size_t i = 0; i < mark.size(); ++i) {
    const std::uint64_t offset = xm2t::xm::kTrackerNameOffset + i;
    if (!window.holds(offset) || window.bytes[offset - window.start] != mark[i]) return false;
  }
  return true;
}

// Stops a run that would write over the song or over a file this program did not write.
std::optional<int> check_output(const Arguments& arguments) {
  if (xm2t::same_file(arguments.song.c_str(), arguments.out.c_str())) {
    return input_error(arguments.out + " is " + arguments.song +
                       " itself, and the song is never written over: keep the song under a name "
                       "of its own (song.xm, say) and prepare it into music.xm");
  }
  // Whatever stands under the name, a file that cannot be read or a link to nowhere included.
  if (!arguments.force && xm2t::name_taken(arguments.out.c_str()) &&
      !written_by_prepare(arguments.out)) {
    return input_error(arguments.out +
                       " exists and was not written by xm2tarvelin-prepare: name another "
                       "output, or give --force to replace it");
  }
  return std::nullopt;
}

int prepare(const Arguments& arguments) {
  if (const std::optional<int> stop = check_output(arguments)) return *stop;
  xm2t::FileSource song;
  if (!song.open(arguments.song.c_str())) return input_error("cannot open " + arguments.song);
  xm2t::ModulePreparer preparer(song, arguments.options);
  const xm2t::Status status = preparer.prepare();
  if (!status.ok()) {
    say(stderr, "xm2tarvelin-prepare: " + arguments.song + ": " + status.line());
    return kInputError;
  }
  xm2t::WholeFile out(arguments.out);
  if (!out.open() || !preparer.write(out) || !out.commit()) {
    return input_error("could not write " + arguments.out + "; it is as it was");
  }
  const xm2t::PrepareSummary& summary = preparer.summary();
  for (const std::string& warning : summary.warnings) {
    say(stderr, "xm2tarvelin-prepare: warning: " + warning + "\n");
  }
  if (!arguments.quiet) {
    xm2t::ConsoleSink standard_output;
    xm2t::TextBuffer text(standard_output);
    xm2t::write_prepare_summary(summary, arguments.song, arguments.out, text);
    text.flush();
  }
  return kPrepared;
}

}  // namespace

int main(int argc, char** argv) {
  if (!xm2t::prepare_process()) return kInputError;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Arguments arguments;
  if (const std::optional<int> status = read_arguments(args, arguments)) return *status;
  try {
    return prepare(arguments);
  } catch (const std::bad_alloc&) {
    // Whatever was begun is undone on the way out: the output is as it was.
    std::fputs("xm2tarvelin-prepare: out of memory\n", stderr);
    return kInputError;
  }
}
