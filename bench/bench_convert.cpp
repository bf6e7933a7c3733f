// Measures the in-memory conversion of a module at XM's limits against the floor of writing the
// same number of music.asm bytes to a file in one call, and prints their ratio.
//
//   bench_convert [google benchmark flags]
//   bench_convert --write-modules DIR   writes the modules of the whole-program runs:
//     DIR/without-samples/music.xm  256 patterns of 256 busy rows
//     DIR/with-samples/music.xm     the same, then a 64 MiB block for instruments and samples
//     DIR/tallest/music.xm          256 empty patterns that declare 65535 rows each
//     DIR/typical/music.xm          20 busy patterns of 64 rows, the size of a real song
//     DIR/speed-zero/music.xm       256 patterns of 13107 rows at tempo 0, a note on every row
//     DIR/most-patterns/music.xm    65535 patterns and an order list of 65535 entries
//     DIR/none/                     no module at all, for the program's own floor
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "converter.h"
#include "memory_run.h"
#include "stress_modules.h"

namespace {

constexpr std::size_t kSampleBlockBytes = 64u << 20;

// 256 patterns of 256 rows, all played once, then a block standing for instruments and samples.
xmfixture::Module bench_module(bool with_samples) {
  xmfixture::Module module = xmfixture::busy_module(256, 256);
  if (with_samples) {
    module.instrument_count = 1;
    module.instruments.assign(kSampleBlockBytes, 0x5A);
  }
  return module;
}

const xmfixture::Bytes& module_bytes() {
  static const xmfixture::Bytes bytes = bench_module(true).build();
  return bytes;
}

const std::string& asm_text() {
  static const std::string text = xm2t::run_in_memory({}, module_bytes()).asm_text;
  return text;
}

xm2t::Status convert(xm2t::TextSink& sink) {
  xm2t::MemorySource source(module_bytes());
  xm2t::StringSink console_text;
  xm2t::TextBuffer console(console_text);
  xm2t::TextBuffer text(sink);
  xm2t::Status status = xm2t::convert_module(source, xm2t::Options{}, console, text);
  text.flush();
  return status;
}

// The text into a string that keeps its memory from one conversion to the next.
void BM_ConvertInMemory(benchmark::State& state) {
  xm2t::StringSink sink;
  for (auto _ : state) {
    sink.clear();
    if (!convert(sink).ok()) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(sink.text().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(asm_text().size()));
}
BENCHMARK(BM_ConvertInMemory)->Unit(benchmark::kMillisecond);

// What a checking pass before any writing would add to a run: the conversion alone.
void BM_ConvertDiscardingText(benchmark::State& state) {
  xm2t::DiscardingSink sink;
  for (auto _ : state) {
    if (!convert(sink).ok()) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(asm_text().size()));
}
BENCHMARK(BM_ConvertDiscardingText)->Unit(benchmark::kMillisecond);

void BM_WriteFloor(benchmark::State& state) {
  const std::string& text = asm_text();
  const std::string path =
      (std::filesystem::temp_directory_path() / "xm2t-bench-floor.asm").string();
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!file || std::fclose(file) != 0 || !written) state.SkipWithError("write failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond);

// The most patterns and the longest order list a header can declare: the work must follow what the
// file holds, with no scan of the order list per pattern.
void BM_LargestDeclaredCounts(benchmark::State& state) {
  static const xmfixture::Bytes module = xmfixture::largest_counts_module().build();
  for (auto _ : state) {
    xm2t::MemoryRun run = xm2t::run_in_memory({"-v"}, module);
    benchmark::DoNotOptimize(run.asm_text.data());
    if (run.exit_status != xm2t::kExitSuccess) state.SkipWithError("conversion failed");
  }
}
BENCHMARK(BM_LargestDeclaredCounts)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((single || median) && !run.error_occurred) {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        medians_ = medians_ || median;
      }
    }
  }
  void print_ratio() const {
    const auto convert = seconds_.find("BM_ConvertInMemory");
    const auto floor = seconds_.find("BM_WriteFloor");
    if (convert == seconds_.end() || floor == seconds_.end()) return;
    std::printf("music.asm bytes: %zu\nconversion / write floor: %.2f (%s)\n", asm_text().size(),
                convert->second / floor->second,
                medians_ ? "medians" : "one run each; --benchmark_repetitions=5 gives medians");
  }

 private:
  std::map<std::string, double> seconds_;
  bool medians_ = false;
};

bool write_module(const std::filesystem::path& dir, const xmfixture::Module& module) {
  std::filesystem::create_directories(dir);
  return xmfixture::write_file((dir / "music.xm").string(), module.build());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-modules") == 0) {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir / "none");
    return write_module(dir / "with-samples", bench_module(true)) &&
                   write_module(dir / "without-samples", bench_module(false)) &&
                   write_module(dir / "tallest", xmfixture::tallest_module(256)) &&
                   write_module(dir / "typical", xmfixture::busy_module(20, 64)) &&
                   write_module(dir / "speed-zero", xmfixture::speed_zero_module(256, 13107)) &&
                   write_module(dir / "most-patterns", xmfixture::largest_counts_module())
               ? 0
               : 1;
  }
  benchmark::Initialize(&argc, argv);
  // Building the module and its reference text takes far longer than a conversion: done here, it
  // stays out of the first benchmark's first iteration, which would otherwise be all of its time.
  asm_text();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
