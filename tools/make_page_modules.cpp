// Writes the modules the browser page is tried on, each as DIR/NAME.xm: make_page_modules DIR.
//   example        the example tune
//   typical        20 busy patterns of 64 rows, the size of a real song
//   largest        256 busy patterns of 256 rows
//   tallest        256 empty patterns of 65535 rows: 151 MB of text
//   truncated      the example cut in the middle of its patterns
//   unstored       an order list naming patterns the module does not store
//   invalid-note   a note above the last one in the last pattern's last row
//   not-xm         a ProTracker module's header: no XM module at all
#include <cstdio>
#include <string>

#include "example_module.h"
#include "stress_modules.h"

namespace {

xmfixture::Bytes truncated_example() {
  xmfixture::Bytes bytes = xmfixture::example_module().build();
  bytes.resize(xmfixture::pattern_header_offset(xmfixture::example_module(), 1) + 20);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_page_modules <folder to write the modules in>\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    xmfixture::Bytes bytes;
  } modules[] = {
      {"example", xmfixture::example_module().build()},
      {"typical", xmfixture::busy_module(20, 64).build()},
      {"largest", xmfixture::busy_module(256, 256).build()},
      {"tallest", xmfixture::tallest_module(256).build()},
      {"truncated", truncated_example()},
      {"unstored", xmfixture::unstored_patterns_module().build()},
      {"invalid-note", xmfixture::late_fault_module(4, 64).build()},
      {"not-xm", xmfixture::protracker_header()},
  };
  for (const auto& module : modules) {
    const std::string path = dir + "/" + module.name + ".xm";
    if (!xmfixture::write_file(path, module.bytes)) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
