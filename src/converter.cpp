#include "converter.h"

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
  // The report is whole now; the text of a long song still takes a while.
  if (report) report->flush();

  OrderList orders;
  status = orders.read(reader, header);
  if (!status.ok()) return status;

  write_sequence_block(orders, asm_text);
  return write_pattern_blocks(reader, header, directory, orders, options.global_duty, asm_text);
}

}  // namespace xm2t
