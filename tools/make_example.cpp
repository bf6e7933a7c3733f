// Composes the example tune and writes it as an XM 1.04 module: make_example <path>.
#include <cstdio>

#include "example_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_example <path of the module to write>\n", stderr);
    return 2;
  }
  const xmfixture::Bytes bytes = xmfixture::example_module().build();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
