// Composes the example tune and writes it as an XM 1.04 module: make_example <path>.
#include <cstdio>

#include "example_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_example <path of the module to write>\n", stderr);
    return 2;
  }
  if (!xmfixture::write_file(argv[1], xmfixture::example_module().build())) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
