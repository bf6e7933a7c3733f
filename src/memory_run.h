// Runs of the converter with both files in memory, for the tests, the fuzzer and the benchmark;
// the program itself never uses them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "module/byte_source.h"
#include "run.h"
#include "util/errors.h"
#include "util/text_buffer.h"

namespace xm2t {

// Files held in memory: the module is a caller-kept buffer, the output a string.
class MemoryFiles final : public RunFiles {
 public:
  explicit MemoryFiles(std::span<const std::uint8_t> module) : bytes_(module), module_(&bytes_) {}
  // Serves the module from `module`, which the caller keeps alive.
  explicit MemoryFiles(ByteSource& module) : module_(&module) {}
  ByteSource* open_module() override { return module_; }
  Status create_output() override {
    output_created_ = true;
    return Status();
  }
  TextSink& output() override { return output_; }
  bool finish_output() override { return true; }
  void discard_output() override { output_.clear(); }

  bool output_created() const { return output_created_; }
  std::string take_output() { return output_.take(); }

 private:
  MemorySource bytes_{{}};
  ByteSource* module_;
  bool output_created_ = false;
  StringSink output_;
};

// Takes everything and keeps nothing: for a run whose text only its effects matter.
class DiscardingSink final : public TextSink {
 public:
  bool write(std::string_view) override { return true; }
};

// The result of a run over MemoryFiles.
struct MemoryRun {
  int exit_status = kExitFailure;
  std::string console;
  bool output_created = false;
  std::string asm_text;
};
MemoryRun run_in_memory(const std::vector<std::string>& args, std::span<const std::uint8_t> module);
// The same, with the module served by `module`.
MemoryRun run_in_memory(const std::vector<std::string>& args, ByteSource& module);

}  // namespace xm2t
