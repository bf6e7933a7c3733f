#include "converter.h"

#include "module/module_reader.h"
#include "module/song_walk.h"
#include "output/pattern_writer.h"
#include "output/sequence_writer.h"

namespace xm2t {
namespace {

// The -v lines: the header's fields, then where each pattern lies, written as they are read.
class VerboseLines final : public LayoutListener {
 public:
  explicit VerboseLines(TextBuffer& console) : console_(console) {}

  void header_read(const ModuleHeader& header) override {
    if (header.fields_read > 0) line("song length:     ", header.song_length);
    if (header.fields_read > 1) line("unique patterns: ", header.pattern_count);
    // Printed as the signed byte it is stored as, though used as an unsigned speed.
    if (header.fields_read > 2) line("global tempo:    ", static_cast<std::int8_t>(header.tempo));
  }

  void pattern_found(std::uint32_t number, const PatternLocation& location) override {
    (console_ << "pattern ").decimal(std::uint64_t{number}) << " starts at ";
    console_.decimal(location.header_start) << ", length ";
    console_.decimal(std::uint64_t{location.pattern_rows}) << " rows\n";
  }

 private:
  void line(std::string_view label, std::int64_t value) {
    (console_ << label).decimal(value) << '\n';
  }

  TextBuffer& console_;
};

}  // namespace

Status convert_module(ByteSource& module, const Options& options, TextBuffer& console,
                      TextBuffer& asm_text) {
  ModuleReader reader(module);
  VerboseLines verbose_lines(console);
  Song song;
  Status status = read_song(reader, song, options.verbose ? &verbose_lines : nullptr);
  if (!status.ok()) return status;
  // The report is whole now; the text of a long song still takes a while.
  if (options.verbose) console.flush();

  write_sequence_block(song.orders, asm_text);
  PatternWriter writer(asm_text);
  return walk_song(reader, song, options.global_duty, writer);
}

}  // namespace xm2t
