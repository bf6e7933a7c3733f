// xm2tarvelin-prepare: rewrites a module so that the TARVELIN player plays it as FastTracker 2
// does.
//
//   xm2tarvelin-prepare [-q] [--keep-channel-order] [--rows-only] [--force] SONG.xm [OUT.xm]
#include <array>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk_files.h"
#include "module/byte_source.h"
#include "prepare/prepare_run.h"
#include "prepare/prepared_module.h"
#include "util/errors.h"
#include "util/text_buffer.h"
#include "version.h"

namespace {

// The exit statuses. `--help` and `--version` end with 0 as a prepared module does, and running
// out of memory counts as an input error.
constexpr int kPrepared = 0;
constexpr int kInputError = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: xm2tarvelin-prepare [-q] [--keep-channel-order] [--rows-only] [--force] SONG.xm "
    "[OUT.xm]\n"
    "Rewrites an XM module (SONG.xm) so that the TARVELIN player plays it as FastTracker 2 does,\n"
    "into OUT.xm (music.xm by default), for xm2tarvelin to convert next.\n"
    "  --keep-channel-order  keep the channels where they are (by default the cheapest order)\n"
    "  --rows-only           keep rows whole: leave out what changes within a row\n"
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

// Flushes at once, so that the text is handed on before the run goes on or ends.
void say(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

// Uses a plain literal and no say(), which takes a std::string and so might have to allocate just
// when there is no memory left.
int out_of_memory() {
  std::fputs("xm2tarvelin-prepare: out of memory\n", stderr);
  return kInputError;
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
  // Set by a bare `--`: whatever follows is a file name even when it begins with a dash, so `--
  // -a.xm` names the song `-a.xm`.
  bool options_end = false;
  for (const std::string_view arg : args) {
    // The empty argument must be caught before arg[0] is read. A lone `-` goes with the file
    // names, where it is an ordinary name.
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      say(stdout, std::string(kUsage));
      // Options act as they are met: `--help` ends the run without a look at the files, but an
      // unknown option standing before it is told first.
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
    } else if (arg == "--rows-only") {
      read.options.rows_only = true;
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  // The files are counted only once the whole line is read, so options may stand before, between
  // or after them.
  if (files.empty()) return usage_error("which module? name the song to prepare");
  if (files.size() > 2) return usage_error("one song and one output at most");
  read.song = files[0];
  if (files.size() == 2) read.out = files[1];
  return std::nullopt;
}

// Whether the module at `path` carries the mark of this program: a regular file, not a link.
bool written_by_prepare(const char* path) {
  xm2t::FileSource file;
  if (!file.open_itself(path)) return false;
  const std::string_view mark(xm2t::kPreparedMark);
  xm2t::ByteWindow window;
  // A file too short to hold the whole mark cannot carry it, and is turned away before anything is
  // loaded.
  if (file.size() < xm2t::xm::kTrackerNameOffset + mark.size() ||
      !file.load(xm2t::xm::kTrackerNameOffset, window)) {
    return false;
  }
  for (std::size_t i = 0; i < mark.size(); ++i) {
    const std::uint64_t offset = xm2t::xm::kTrackerNameOffset + i;
    // The window holds a stretch of the file beginning at `window.start`, so a file offset is
    // asked for with holds() before it is turned into an index. A byte outside the window counts
    // as no mark.
    if (!window.holds(offset) || window.bytes[offset - window.start] != mark[i]) return false;
  }
  return true;
}

// Stops a run whose standard output or error is the song itself (`xm2tarvelin-prepare song.xm
// 1<>song.xm`) before it writes a line into it.
std::optional<int> check_console(const Arguments& arguments) {
  if (!xm2t::stop_if_console_is_input(arguments.song.c_str(), "xm2tarvelin-prepare",
                                      "the song to prepare, which is never written over")) {
    return std::nullopt;
  }
  return kInputError;
}

std::string foreign_file(const std::string& out) {
  return out +
         " exists and was not written by xm2tarvelin-prepare: name another output, or give "
         "--force to replace it";
}

// What the prepared module may take the place of under the output's name, as it stands now; none
// when the run is to stop, after saying why.
std::optional<xm2t::Replaceable> check_output(const Arguments& arguments) {
  const std::string& out = arguments.out;
  // Comes before `--force` is looked at, so that option cannot make the run write over its own
  // song.
  if (xm2t::same_file(arguments.song.c_str(), out.c_str())) {
    input_error(out + " is " + arguments.song +
                " itself, and the song is never written over: keep the song under a name "
                "of its own (song.xm, say) and prepare it into music.xm");
    return std::nullopt;
  }
  const xm2t::NameEntry entry = xm2t::look_at_name(out.c_str());
  using Kind = xm2t::NameEntry::Kind;
  xm2t::Replaceable replaceable;
  switch (entry.kind) {
    case Kind::kNothing:
      // Returned as it was made: there is nothing under the name to take the place of, and so no
      // identity to remember.
      return replaceable;
    case Kind::kUnknown:
      input_error("could not write " + out + " (" + entry.reason + "); nothing was written");
      return std::nullopt;
    case Kind::kDirectory:
      input_error(out + " is a directory: name the file to write the prepared module to");
      return std::nullopt;
    case Kind::kOther:
      input_error(out +
                  " is no regular file (a device, a pipe or a socket): name the file to "
                  "write the prepared module to");
      return std::nullopt;
    case Kind::kRegularFile:
      // This program's own earlier output is replaced without `--force`, so preparing a song again
      // into the same name just works. The identity seen here and the check itself go along with
      // the permission, for the moment the file is placed.
      if (written_by_prepare(out.c_str())) {
        replaceable.kind = xm2t::Replaceable::Kind::kCheckedFile;
        replaceable.checked = entry.identity;
        replaceable.still_good = written_by_prepare;
        return replaceable;
      }
      // A regular file without the mark is handled as a link is: it gives way only to `--force`.
      [[fallthrough]];
    // A link is not asked for the mark: it needs `--force` even when it leads to a module this
    // program wrote.
    case Kind::kLink:
      if (!arguments.force) {
        input_error(foreign_file(out));
        return std::nullopt;
      }
      replaceable.kind = xm2t::Replaceable::Kind::kAnything;
      replaceable.checked = entry.identity;
      return replaceable;
  }
  return std::nullopt;
}

// What a run that fails from here on leaves under the output's name.
std::string left_as_it_was(const xm2t::Replaceable& replaceable) {
  // Chooses the words by what stood under the name at the last check: with nothing there, "it is
  // as it was" would speak of a file that does not exist.
  return replaceable.kind == xm2t::Replaceable::Kind::kNothing ? "nothing was written"
                                                               : "it is as it was";
}

int cannot_write(const std::string& out, const std::string& reason,
                 const xm2t::Replaceable& replaceable) {
  return input_error("could not write " + out + " (" + reason + "); " +
                     left_as_it_was(replaceable));
}

// Gives the prepared module the output's name, in place of what was checked there. What took the
// name since is looked at again: a module another run of this program wrote is replaced too.
int place_output(const Arguments& arguments, xm2t::Replaceable replaceable, xm2t::WholeFile& file) {
  // Bounds the tries, so that a name which keeps changing ends in an error and not in an endless
  // loop. Each of the three placings that is not allowed is followed by a new check.
  constexpr int kLooks = 3;
  for (int look = 0; look < kLooks; ++look) {
    switch (file.place(replaceable)) {
      case xm2t::WholeFile::Placed::kDone:
        return kPrepared;
      case xm2t::WholeFile::Placed::kFailed:
        return cannot_write(arguments.out, file.reason(), replaceable);
      case xm2t::WholeFile::Placed::kNotAllowed:
        // Leaves the switch alone, not the loop: the name is looked at again below.
        break;
    }
    // The same rules as at the start of the run hold for what has the name now. If they forbid it,
    // check_output() has told why, so only the status is returned.
    const std::optional<xm2t::Replaceable> now = check_output(arguments);
    if (!now) return kInputError;
    // Changes this function's own copy; the permission the caller holds stays the one from before
    // the run.
    replaceable = *now;
  }
  return input_error(arguments.out + " changed while xm2tarvelin-prepare wrote it; it is as the " +
                     "last change left it");
}

// Gives the prepared module the output's name, and keeps the exit status that placing it gave.
class OutputKeeper final : public xm2t::PreparedKeeper {
 public:
  // Keeps references only: the arguments, the permission and the file must outlive the keeper, as
  // they do in prepare(), which declares it after them.
  OutputKeeper(const Arguments& arguments, const xm2t::Replaceable& replaceable,
               xm2t::WholeFile& file)
      : arguments_(arguments), replaceable_(replaceable), file_(file) {}

  // run_prepare() learns only yes or no from this. The exit status stays in `placed_`, where
  // prepare() finds it after the run.
  bool keep() override {
    placed_ = place_output(arguments_, replaceable_, file_);
    return placed_ == kPrepared;
  }
  int placed() const { return placed_; }

 private:
  const Arguments& arguments_;
  const xm2t::Replaceable& replaceable_;
  xm2t::WholeFile& file_;
  // Begins as success, so that a run which ends before keep() is called is not taken for one whose
  // placing failed.
  int placed_ = kPrepared;
};

// Checks the console and the output's name before it opens the song, so a run that may not write
// stops before any preparing. The name is checked again only if placing the file is not allowed.
int prepare(const Arguments& arguments) {
  if (const std::optional<int> stop = check_console(arguments)) return *stop;
  const std::optional<xm2t::Replaceable> replaceable = check_output(arguments);
  if (!replaceable) return kInputError;
  xm2t::FileSource song;
  if (!song.open(arguments.song.c_str())) {
    return input_error("cannot open " + arguments.song + " (" + song.reason() + ")");
  }
  xm2t::WholeFile out(arguments.out);
  OutputKeeper keeper(arguments, *replaceable, out);
  xm2t::ConsoleSink standard_error(xm2t::ConsoleSink::Stream::kError);
  xm2t::TextBuffer diagnostics(standard_error);
  xm2t::ConsoleSink standard_output;
  xm2t::TextBuffer summary(standard_output);
  xm2t::FileScratch scratch;
  // The module is written into `out` first and gets its name through `keeper`. With `--quiet` the
  // summary has no buffer, while warnings and errors still have theirs.
  const xm2t::PrepareEnd end = xm2t::run_prepare(
      song, arguments.song, arguments.out, arguments.options, {out, &keeper, &scratch},
      {diagnostics, arguments.quiet ? nullptr : &summary});
  // Warnings first, as they were found; then what was done.
  diagnostics.flush();
  summary.flush();
  switch (end) {
    case xm2t::PrepareEnd::kPrepared:
      return kPrepared;
    case xm2t::PrepareEnd::kRefused:
      return kInputError;
    case xm2t::PrepareEnd::kNotWritten:
      break;
  }
  // The causes are told apart in this order. A keeper that failed has already told its error, so
  // its status is passed on without a second message; next comes a sink that did not take the
  // bytes; what is left is put down to the song having changed.
  if (keeper.placed() != kPrepared) return keeper.placed();
  if (out.write_failed()) return cannot_write(arguments.out, out.reason(), *replaceable);
  return input_error(arguments.song + " changed while it was read (it is shorter than when it " +
                     "was prepared): " + arguments.out + " was not written; run again");
}

}  // namespace

int main(int argc, char** argv) {
  if (!xm2t::ready_process()) return kInputError;
  // Asked before the arguments are gathered into a vector, which allocates.
  if (!xm2t::errors::memory_to_run()) return out_of_memory();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Arguments arguments;
  // A status here means that the run is over, be it with 0 after `--help`; an empty one means that
  // there is a song to prepare.
  if (const std::optional<int> status = read_arguments(args, arguments)) return *status;
  try {
    return prepare(arguments);
  } catch (const std::bad_alloc&) {
    // Whatever was begun is undone on the way out: the output is as it was.
    return out_of_memory();
  }
}
