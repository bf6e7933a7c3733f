// The floor a whole run of the converter is measured against: a process that reads a module and
// writes as many bytes as the converter's text to a file, both through a 64 KiB buffer, and does
// nothing else.
//
//   io_floor MODULE OUTPUT BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: io_floor MODULE OUTPUT BYTES\n", stderr);
    return 2;
  }
  constexpr std::size_t kBufferBytes = 64 * 1024;
  std::vector<char> buffer(kBufferBytes);
  const int module = ::open(argv[1], O_RDONLY);
  if (module < 0) return 1;
  while (::read(module, buffer.data(), buffer.size()) > 0) {
  }
  ::close(module);

  const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (output < 0) return 1;
  for (unsigned long long left = std::strtoull(argv[3], nullptr, 10); left > 0;) {
    const std::size_t chunk = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    if (::write(output, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) return 1;
    left -= chunk;
  }
  return ::close(output) == 0 ? 0 : 1;
}
