// The prepare program run in a scratch directory: its command line, streams and exit status, what
// it writes and what it leaves alone, and the prepared module whole or not at all when something
// goes wrong on the way to the disk. What it prepares is the core's, checked in memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "disk_files.h"
#include "program_runs.h"
#include "stress_modules.h"
#include "version.h"

namespace xm2t::testing {
namespace {

namespace fs = std::filesystem;
using xmfixture::Bytes;

const std::string kUsage =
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

std::string usage_error(std::string_view message) {
  return "xm2tarvelin-prepare: " + std::string(message) + "\n" + kUsage;
}

// A song that holds a note into its next pattern, comes back to the start with a note sounding,
// and carries an instrument.
Bytes held_note_song() {
  xmfixture::Module module;
  module.orders = {0, 1};
  module.patterns.push_back(three_row_pattern());
  module.patterns.push_back(xmfixture::Pattern{.rows = 2}.row({note(50)}).empty_rows(1));
  module.instrument_count = 1;
  module.instruments = xmfixture::square_wave_instrument("square");
  return module.build();
}

const Bytes kSong = held_note_song();

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What a run that prepares the song into `to` prints: what it did, and its one warning. The song's
// note on channel 2 sounds on into pattern 1, where the first row states it again, and sounds
// still when the tracker comes back to the start, which the player starts silent; channel 2
// first saves its change on the first row.
std::string summary_of_song(std::string_view to, bool keep_channel_order = false) {
  return "Prepared song.xm into " + std::string(to) +
         ":\n"
         "- the tracker's pass: 5 rows from 2 order entries\n"
         "- notes restated: 1 (notes still sounding where a pattern starts, or started on a row at "
         "speed 0, which is not heard)\n"
         "- speeds restated: 2 (where a pattern starts, or a row's length changes)\n" +
         (keep_channel_order ? "- channel order: as it was\n"
                             : "- channel order: 2, 1, 3, 4 (channel 2 first)\n") +
         "- the song: 2 order entries, 2 patterns, " + (keep_channel_order ? "42" : "40") +
         " bytes in the target's memory (before: 42)\n";
}
const std::string kSongWarning =
    "xm2tarvelin-prepare: warning: FastTracker 2 comes back to the start with a note sounding on "
    "channel 2: the player starts the song again as it first did\n";

struct Printed {
  std::string out;
  std::string err;
};
Printed printed(std::string_view to, bool keep_channel_order = false) {
  return {summary_of_song(to, keep_channel_order), kSongWarning};
}

std::string prepared_text(const Bytes& module, PrepareOptions options = {}) {
  return bytes_text(prepare_in_memory(module, options).bytes);
}

// What a run says that would write over song.xm through music.xm.
const std::string kSongItself =
    "xm2tarvelin-prepare: music.xm is song.xm itself, and the song is never written over: keep "
    "the song under a name of its own (song.xm, say) and prepare it into music.xm\n";

// A module that is not this program's: the song itself under another name.
const std::string kForeign = bytes_text(three_row_module());

struct PrepareCliCase : NamedCase {
  std::function<void(const fs::path& work)> setup;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exit_code;
  std::string written_name = "music.xm";
  std::optional<std::string> written;  // what it holds after the run; none: it does not exist
  ProgramSetup streams = {};
};

class PrepareCliTest : public ::testing::TestWithParam<PrepareCliCase> {};

// Every run leaves the song as it was and no new file behind but the one it names.
TEST_P(PrepareCliTest, StreamsExitStatusAndFiles) {
  const PrepareCliCase& c = GetParam();
  Scratch scratch;
  c.setup(scratch.work());
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(scratch.work())) before.push_back(entry.path());
  const std::string song_before = read_file((scratch.work() / "song.xm").string());
  const Scratch::Result result = scratch.run(c.args, c.streams, prepare_program());
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(read_file((scratch.work() / "song.xm").string()), song_before);
  const fs::path written = scratch.work() / c.written_name;
  if (c.written) {
    EXPECT_EQ(read_file(written.string()), *c.written);
  } else {
    EXPECT_FALSE(fs::exists(written));
  }
  for (const auto& entry : fs::directory_iterator(scratch.work())) {
    const bool was_there = std::find(before.begin(), before.end(), entry.path()) != before.end();
    EXPECT_TRUE(was_there || entry.path() == written) << "left behind: " << entry.path();
  }
}

auto files(std::vector<std::pair<std::string, std::string>> named) {
  return [named](const fs::path& work) {
    for (const auto& [name, text] : named) write_file(work / name, text);
  };
}

std::vector<PrepareCliCase> prepare_cli_cases() {
  const std::string song = bytes_text(kSong);
  const std::string prepared = prepared_text(kSong);
  const Printed to_music = printed("music.xm");
  const Bytes refused = [] {
    xmfixture::Module module = single_pattern_module(three_row_pattern());
    module.version = 0x0103;
    return module.build();
  }();
  const auto nothing = [](const fs::path&) {};
  return {
      {{"WritesMusicXm"},
       files({{"song.xm", song}}),
       {"song.xm"},
       to_music.out,
       to_music.err,
       0,
       "music.xm",
       prepared},
      {{"WritesTheOutputNamed"},
       files({{"song.xm", song}}),
       {"song.xm", "tune.xm"},
       printed("tune.xm").out,
       to_music.err,
       0,
       "tune.xm",
       prepared},
      {{"Quiet"},
       files({{"song.xm", song}}),
       {"-q", "song.xm"},
       "",
       to_music.err,
       0,
       "music.xm",
       prepared},
      {{"KeepsTheChannelOrder"},
       files({{"song.xm", song}}),
       {"--keep-channel-order", "song.xm"},
       printed("music.xm", true).out,
       to_music.err,
       0,
       "music.xm",
       prepared_text(kSong, {.keep_channel_order = true})},
      {{"ReplacesItsOwnOutput"},
       files({{"song.xm", song}, {"music.xm", prepared_text(three_row_module())}}),
       {"song.xm"},
       to_music.out,
       to_music.err,
       0,
       "music.xm",
       prepared},
      {{"LeavesAnotherFileAlone"},
       files({{"song.xm", song}, {"music.xm", kForeign}}),
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: music.xm exists and was not written by xm2tarvelin-prepare: name "
       "another output, or give --force to replace it\n",
       1,
       "music.xm",
       kForeign},
      {{"LeavesALinkToNowhereAlone"},
       [song](const fs::path& work) {
         write_file(work / "song.xm", song);
         fs::create_symlink("nowhere.xm", work / "music.xm");
       },
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: music.xm exists and was not written by xm2tarvelin-prepare: name "
       "another output, or give --force to replace it\n",
       1,
       "nowhere.xm",
       std::nullopt},
      {{"ForceReplacesAnotherFile"},
       files({{"song.xm", song}, {"music.xm", kForeign}}),
       {"--force", "song.xm"},
       to_music.out,
       to_music.err,
       0,
       "music.xm",
       prepared},
      {{"NeverWritesOverTheSong"},
       files({{"music.xm", song}}),
       {"music.xm"},
       "",
       "xm2tarvelin-prepare: music.xm is music.xm itself, and the song is never written over: "
       "keep the song under a name of its own (song.xm, say) and prepare it into music.xm\n",
       1,
       "music.xm",
       song},
      {{"NeverWritesThroughALinkToTheSong"},
       [song](const fs::path& work) {
         write_file(work / "song.xm", song);
         fs::create_symlink("song.xm", work / "music.xm");
       },
       {"--force", "song.xm"},
       "",
       kSongItself,
       1,
       "music.xm",
       song},
      {{"NeverWritesOverTheSongUnderAnotherName"},
       [song](const fs::path& work) {
         write_file(work / "song.xm", song);
         fs::create_hard_link(work / "song.xm", work / "music.xm");
       },
       {"--force", "song.xm"},
       "",
       kSongItself,
       1,
       "music.xm",
       song},
      {{"ModuleTheConverterRefuses"},
       files({{"song.xm", bytes_text(refused)}}),
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: song.xm: Error: Obsolete XM version 1.03, v1.04 required\n",
       1,
       "music.xm",
       std::nullopt},
      {{"SongMissing"},
       nothing,
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: cannot open song.xm (No such file or directory)\n",
       1,
       "music.xm",
       std::nullopt},
      {{"OutputInAMissingDirectory"},
       files({{"song.xm", song}}),
       {"song.xm", "missing/music.xm"},
       "",
       "xm2tarvelin-prepare: could not write missing/music.xm (No such file or directory); "
       "nothing was written\n",
       1,
       "missing/music.xm",
       std::nullopt},
      {{"OutputNameTooLong"},
       files({{"song.xm", song}}),
       {"song.xm", std::string(256, 'o')},
       "",
       "xm2tarvelin-prepare: could not write " + std::string(256, 'o') +
           " (File name too long); nothing was written\n",
       1,
       "music.xm",
       std::nullopt},
      // The longest name the file system takes: the new file's own name does not depend on it.
      {{"LongestOutputName"},
       files({{"song.xm", song}}),
       {"-q", "song.xm", std::string(255, 'o')},
       "",
       to_music.err,
       0,
       std::string(255, 'o'),
       prepared},
      {{"OutputIsADirectory"},
       [song](const fs::path& work) {
         write_file(work / "song.xm", song);
         fs::create_directory(work / "music.xm");
       },
       {"--force", "song.xm"},
       "",
       "xm2tarvelin-prepare: music.xm is a directory: name the file to write the prepared module "
       "to\n",
       1,
       "missing.xm",
       std::nullopt},
      {{"SongIsNoXmModule"},
       files({{"song.xm", "just text\n"}}),
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: song.xm: Error: song.xm is not an XM module: an XM module starts "
       "with \"Extended Module: \".\n",
       1,
       "music.xm",
       std::nullopt},
      {{"SongCutShort"},
       files({{"song.xm", bytes_text(cut(kSong, 336))}}),
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: song.xm: Error: Unexpected end of song.xm at offset 336\n",
       1,
       "music.xm",
       std::nullopt},
      {{"StandardOutputAppendsToTheSong"},
       files({{"song.xm", song}}),
       {"song.xm"},
       "",
       "xm2tarvelin-prepare: standard output is song.xm, the song to prepare, which is never "
       "written over: send it elsewhere; nothing was written\n",
       1,
       "music.xm",
       std::nullopt,
       {.standard_output_to = ">song.xm"}},
      {{"StandardErrorIsTheSong"},
       files({{"song.xm", song}}),
       {"song.xm"},
       "xm2tarvelin-prepare: standard error is song.xm, the song to prepare, which is never "
       "written over: send it elsewhere; nothing was written\n",
       "",
       1,
       "music.xm",
       std::nullopt,
       {.standard_error_to = ">song.xm"}},
      {{"NoSong"},
       nothing,
       {},
       "",
       usage_error("which module? name the song to prepare"),
       2,
       "music.xm",
       std::nullopt},
      {{"UnknownOption"},
       nothing,
       {"-x", "song.xm"},
       "",
       usage_error("unknown option -x"),
       2,
       "music.xm",
       std::nullopt},
      {{"ThreeFiles"},
       nothing,
       {"a.xm", "b.xm", "c.xm"},
       "",
       usage_error("one song and one output at most"),
       2,
       "music.xm",
       std::nullopt},
      {{"Help"}, nothing, {"--help"}, kUsage, "", 0, "music.xm", std::nullopt},
      {{"ShortHelp"}, nothing, {"-h"}, kUsage, "", 0, "music.xm", std::nullopt},
      {{"Version"},
       nothing,
       {"--version"},
       "xm2tarvelin-prepare " + std::string(kVersion) + "\n",
       "",
       0,
       "music.xm",
       std::nullopt},
      {{"OptionsEnd"},
       files({{"-song.xm", song}}),
       {"-q", "--", "-song.xm"},
       "",
       to_music.err,
       0,
       "music.xm",
       prepared},
  };
}

INSTANTIATE_TEST_SUITE_P(CommandLines, PrepareCliTest, ::testing::ValuesIn(prepare_cli_cases()),
                         name_of<PrepareCliCase>);

// The files of a run's directory besides the song and the output: what a run left behind.
std::vector<std::string> left_behind(const fs::path& work) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    if (name != "song.xm" && name != "music.xm") names.push_back(name);
  }
  return names;
}

// Every prepare program, the Windows one through wine too: its own output replaced, a foreign file
// refused, and the song never written. (A console pointed at the song is a case of the table above:
// wine gives a redirected console no file identity, which Windows does.)
TEST(PreparePrograms, ReplaceOnlyTheirOwnOutputAndNeverWriteTheSong) {
  const Printed to_music = printed("music.xm");
  struct Run {
    const char* name;
    std::string music_before;  // "" for none
    std::vector<std::string> args;
    std::string err;
    int exit_code;
    std::string music_after;
  };
  const std::string own = prepared_text(three_row_module());
  const std::vector<Run> runs = {
      {"own output", own, {"-q", "song.xm"}, to_music.err, 0, prepared_text(kSong)},
      {"foreign file",
       kForeign,
       {"-q", "song.xm"},
       "xm2tarvelin-prepare: music.xm exists and was not written by xm2tarvelin-prepare: name "
       "another output, or give --force to replace it\n",
       1,
       kForeign},
      {"the song as the output",
       own,
       {"--force", "song.xm", "song.xm"},
       "xm2tarvelin-prepare: song.xm is song.xm itself, and the song is never written over: keep "
       "the song under a name of its own (song.xm, say) and prepare it into music.xm\n",
       1,
       own},
  };
  for (const Program& program : prepare_programs_under_test()) {
    for (const Run& run : runs) {
      SCOPED_TRACE(program.command + ": " + run.name);
      Scratch scratch;
      write_module(scratch.work() / "song.xm", kSong);
      write_file(scratch.work() / "music.xm", run.music_before);
      const Scratch::Result result = scratch.run(run.args, {}, program);
      EXPECT_EQ(result.err, with_line_ends(run.err, program));
      EXPECT_EQ(result.exit_code, run.exit_code);
      EXPECT_EQ(read_file((scratch.work() / "song.xm").string()), bytes_text(kSong));
      EXPECT_EQ(read_file((scratch.work() / "music.xm").string()), run.music_after);
      EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
    }
  }
}

// A song whose samples make the prepared module 64 MiB long, for faults on the way to the disk.
const Bytes& long_song() {
  static const Bytes bytes = [] {
    xmfixture::Module module = single_pattern_module(three_row_pattern());
    module.instruments.assign(std::size_t{64} << 20, 0x55);
    return module.build();
  }();
  return bytes;
}

// A file size limit stands for a full disk: the old output stays, and the new file goes.
TEST(PrepareFaults, FileSizeLimitLeavesTheOldOutput) {
  Scratch scratch;
  write_module(scratch.work() / "song.xm", long_song());
  const std::string old_output = prepared_text(three_row_module());
  write_file(scratch.work() / "music.xm", old_output);
  const Scratch::Result result =
      scratch.run({"song.xm"}, {.shell_before = "ulimit -f 64 && "}, prepare_program());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "xm2tarvelin-prepare: could not write music.xm (File too large); it is as it was\n");
  EXPECT_EQ(read_file((scratch.work() / "music.xm").string()), old_output);
  EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
}

// How many bytes the run `pid` has written into its new file, which has no name yet: -1 while it
// has none open.
std::intmax_t new_file_bytes(pid_t pid) {
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (error || target.find("/work/#") == std::string::npos) continue;
    const std::uintmax_t size = fs::file_size(entry.path(), error);
    if (!error) return static_cast<std::intmax_t>(size);
  }
  return -1;
}

class PrepareSignalTest : public ::testing::TestWithParam<int> {};

// The signal comes once the new file holds 1 MiB, so that the run cannot have finished first:
// it ends by that signal, the old output is as it was, and nothing is left behind, not even by
// SIGKILL, which no program can catch: the new file has no name until it is whole.
TEST_P(PrepareSignalTest, LeavesTheOldOutputAndNoNewFile) {
  Scratch scratch;
  write_module(scratch.work() / "song.xm", long_song());
  const std::string old_output = prepared_text(three_row_module());
  write_file(scratch.work() / "music.xm", old_output);
  Program program = prepare_program();
  program.command += " -q song.xm";
  const pid_t pid = start_program(scratch.work(), scratch.root() / "console", program);
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (new_file_bytes(pid) < (std::intmax_t{1} << 20)) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended before it wrote 1 MiB";
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the new file never grew";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
  EXPECT_EQ(read_file((scratch.work() / "music.xm").string()), old_output);
  EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, PrepareSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGRTMIN, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return "Signal" + std::to_string(signal.param);
                         });

// The output it replaces keeps its permission bits.
TEST(PrepareFiles, ReplacedOutputKeepsItsPermissions) {
  Scratch scratch;
  write_module(scratch.work() / "song.xm", kSong);
  const fs::path out = scratch.work() / "music.xm";
  write_file(out, prepared_text(three_row_module()));
  fs::permissions(out, fs::perms::owner_read | fs::perms::group_read);
  const Scratch::Result result = scratch.run({"-q", "song.xm"}, {}, prepare_program());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(out.string()), prepared_text(kSong));
  EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// The patterns' scratch room: what was written comes back whole once settled, and only then.
TEST(PrepareFiles, ScratchRoomGivesBackWhatWasWritten) {
  FileScratch scratch;
  std::vector<std::uint8_t> bytes(100000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::array<std::uint8_t, 1> one{};
  ASSERT_TRUE(scratch.write(bytes));
  EXPECT_FALSE(scratch.read_next(one)) << "read before it is settled";
  ASSERT_TRUE(scratch.settle());
  EXPECT_FALSE(scratch.write(one)) << "written once settled";
  std::vector<std::uint8_t> back(bytes.size());
  ASSERT_TRUE(scratch.read_next(back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(scratch.read_next(one)) << "read past what was written";
}

// A new file that a run killed in the middle left under its own name, where the system gives new
// files no unnamed form, is cleared by the next run; one a live run holds is left alone.
TEST(PrepareFiles, ClearsANewFileAKilledRunLeftBehind) {
  Scratch scratch;
  const fs::path left = scratch.work() / ".xm2tarvelin-0.part";
  write_file(left, "cut short");
  WholeFile file((scratch.work() / "music.xm").string());
  file.use_named_file();
  ASSERT_TRUE(file.open()) << file.reason();
  EXPECT_TRUE(fs::exists(left));
  EXPECT_EQ(read_file(left.string()), "") << "the stale file is cleared and its name reused";
  const std::uint8_t byte = 7;
  ASSERT_TRUE(file.write({&byte, 1}));
  ASSERT_EQ(file.place({}), WholeFile::Placed::kDone) << file.reason();
  EXPECT_EQ(read_file((scratch.work() / "music.xm").string()), "\x07");
  EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
}

// What appears under the output's name between the look at it and the placing of the new file.
struct RaceCase : NamedCase {
  bool named_file;         // the new file has a name of its own from the start
  bool own_output_before;  // a module of this program's stood under the name when it was looked at
};

class PrepareRaceTest : public ::testing::TestWithParam<RaceCase> {};

// A foreign file that takes the name while the new one is written is never replaced: the new file
// goes, the foreign one stays as it is.
TEST_P(PrepareRaceTest, AFileThatAppearsIsLeftAlone) {
  const RaceCase& c = GetParam();
  Scratch scratch;
  const fs::path out = scratch.work() / "music.xm";
  Replaceable replaceable;
  if (c.own_output_before) {
    write_file(out, prepared_text(three_row_module()));
    const NameEntry entry = look_at_name(out.c_str());
    ASSERT_EQ(entry.kind, NameEntry::Kind::kRegularFile);
    replaceable.kind = Replaceable::Kind::kCheckedFile;
    replaceable.checked = entry.identity;
  }
  {
    WholeFile file(out.string());
    if (c.named_file) file.use_named_file();
    ASSERT_TRUE(file.open()) << file.reason();
    const std::string bytes = prepared_text(kSong);
    ASSERT_TRUE(file.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    // As a program saves a file whole: under a name of its own, then renamed.
    file.before_placing([&] {
      write_file(scratch.work() / "saved.tmp", kForeign);
      fs::rename(scratch.work() / "saved.tmp", out);
    });
    EXPECT_EQ(file.place(replaceable), WholeFile::Placed::kNotAllowed);
  }
  EXPECT_EQ(read_file(out.string()), kForeign);
  EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Races, PrepareRaceTest,
                         ::testing::Values(RaceCase{{"IntoNothing"}, false, false},
                                           RaceCase{{"IntoNothingByName"}, true, false},
                                           RaceCase{{"OverItsOwnOutput"}, false, true},
                                           RaceCase{{"OverItsOwnOutputByName"}, true, true}),
                         name_of<RaceCase>);

// The output it checked, still there and still its own, is replaced.
TEST(PrepareFiles, ReplacesTheOutputItChecked) {
  for (const bool named_file : {false, true}) {
    SCOPED_TRACE(named_file ? "a named new file" : "an unnamed new file");
    Scratch scratch;
    const fs::path out = scratch.work() / "music.xm";
    write_file(out, prepared_text(three_row_module()));
    Replaceable replaceable{Replaceable::Kind::kCheckedFile, look_at_name(out.c_str()).identity,
                            [](const char* path) { return !read_file(path).empty(); }};
    WholeFile file(out.string());
    if (named_file) file.use_named_file();
    ASSERT_TRUE(file.open()) << file.reason();
    const std::uint8_t byte = 7;
    ASSERT_TRUE(file.write({&byte, 1}));
    ASSERT_EQ(file.place(replaceable), WholeFile::Placed::kDone) << file.reason();
    EXPECT_EQ(read_file(out.string()), "\x07");
    EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
  }
}

// Two runs at once into one output: each writes a file of its own, and the output holds the
// module of one of them, whole.
TEST(PrepareFaults, TwoRunsAtOnceLeaveOneWholeModule) {
  const Bytes bytes = xmfixture::busy_module(64, 256).build();
  const std::string cheapest = prepared_text(bytes);
  const std::string kept = prepared_text(bytes, {.keep_channel_order = true});
  ASSERT_NE(cheapest, kept);
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Scratch scratch;
    write_module(scratch.work() / "song.xm", bytes);
    const std::string program = prepare_program().command;
    const std::string both = "(cd " + shell_quote(scratch.work().string()) + " && (" + program +
                             " -q song.xm 2>/dev/null & " + program +
                             " -q --keep-channel-order song.xm 2>/dev/null & wait))";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const std::string written = read_file((scratch.work() / "music.xm").string());
    EXPECT_TRUE(written == cheapest || written == kept) << written.size() << " bytes";
    EXPECT_EQ(left_behind(scratch.work()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace xm2t::testing
