// One run of the converter, from the command line to the exit status, over whatever serves the
// two files: the disk for the program, memory for tests and the fuzzer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/byte_source.h"
#include "output/text_buffer.h"

namespace xm2t {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = -1;

// The file work of a run. The run calls each step at most once, in this order.
class RunFiles {
 public:
  virtual ~RunFiles() = default;
  // Opens music.xm; null when it cannot be opened or read at all.
  virtual ByteSource* open_module() = 0;
  // Creates or truncates music.asm.
  virtual bool create_output() = 0;
  // Writes the whole text of music.asm; false unless every byte was written.
  virtual bool write_output(std::string_view text) = 0;
};

// Runs the converter on `args` (the program name excluded) and returns the exit status. Every
// console text, errors included, is appended to `console`. The text of music.asm is written only
// once the whole conversion has succeeded.
int run_converter(std::span<const std::string_view> args, RunFiles& files, TextBuffer& console);

// Files held in memory: the module is a caller-kept buffer, the output a string.
class MemoryFiles final : public RunFiles {
 public:
  explicit MemoryFiles(std::span<const std::uint8_t> module) : module_(module) {}
  ByteSource* open_module() override { return &module_; }
  bool create_output() override {
    output_created_ = true;
    return true;
  }
  bool write_output(std::string_view text) override {
    output_.assign(text);
    return true;
  }

  bool output_created() const { return output_created_; }
  std::string take_output() { return std::move(output_); }

 private:
  MemorySource module_;
  bool output_created_ = false;
  std::string output_;
};

// The result of a run over MemoryFiles.
struct MemoryRun {
  int exit_status = kExitFailure;
  std::string console;
  bool output_created = false;
  std::string asm_text;
};
MemoryRun run_in_memory(const std::vector<std::string>& args, std::span<const std::uint8_t> module);

}  // namespace xm2t
