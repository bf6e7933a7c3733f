// Checks composers' modules that cannot be put in the repository: for each file named, whether
// the report's pass is FastTracker 2's and whether the player plays the prepared module as the
// tracker plays the original. Exit status 0 where every module agrees, 1 where one parts, 3 where
// none parts but prepare or the converter refuses one, 4 where none parts or is refused but one
// cannot be checked, 2 where a file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song_check.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: check_songs SONG.xm...\n", stderr);
    return 2;
  }
  bool parts = false;
  bool refused = false;
  bool unchecked = false;
  for (int k = 1; k < argc; ++k) {
    std::ifstream file(argv[k], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "check_songs: cannot read %s\n", argv[k]);
      return 2;
    }
    const std::vector<std::uint8_t> module((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    xmfixture::SongVerdict verdict = xmfixture::SongVerdict::kAgrees;
    std::fputs(xmfixture::check_song(argv[k], module, verdict).c_str(), stdout);
    parts = parts || verdict == xmfixture::SongVerdict::kParts;
    refused = refused || verdict == xmfixture::SongVerdict::kRefused;
    unchecked = unchecked || verdict == xmfixture::SongVerdict::kUnchecked;
    std::fflush(stdout);
  }
  return parts ? 1 : refused ? 3 : unchecked ? 4 : 0;
}
