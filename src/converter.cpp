#include "converter.h"

#include <algorithm>

#include "module/header.h"
#include "module/module_reader.h"
#include "module/pattern_directory.h"
#include "output/pattern_writer.h"
#include "output/sequence_writer.h"

namespace xm2t {

Status convert_module(ByteSource& module, const Options& options, TextBuffer& console,
                      TextBuffer& asm_text) {
  ModuleReader reader(module);
  TextBuffer* report = options.verbose ? &console : nullptr;

  ModuleHeader header;
  Status status = check_header(reader, report, header);
  if (!status.ok()) return status;

  PatternDirectory directory;
  status = build_directory(reader, header, report, directory);
  if (!status.ok()) return status;

  OrderList orders;
  status = orders.read(reader, header);
  if (!status.ok()) return status;

  // One allocation for the whole text instead of a copy at every doubling. Absurd row counts get
  // no more than a cap up front; their text grows as it comes.
  constexpr std::uint64_t kMaxReservedBytes = 32u << 20;
  const std::uint64_t bound =
      sequence_block_size_bound(orders) + pattern_blocks_size_bound(directory, orders);
  asm_text.reserve(static_cast<std::size_t>(std::min(bound, kMaxReservedBytes)));

  write_sequence_block(orders, asm_text);
  return write_pattern_blocks(reader, header, directory, orders, options.global_duty, asm_text);
}

}  // namespace xm2t
