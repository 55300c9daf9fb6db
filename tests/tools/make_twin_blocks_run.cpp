// Writes the run of a station that sent two blocks in one event, for the
// browser test of quarvel serve: DIRECTORY/twin, the known run with a second
// block of station 3 in event 101 (at position 2), and DIRECTORY/block0 and
// DIRECTORY/block2, event 101 with that block alone, whose traces
// `quarvel trace` gives as a download of that block must be.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/cli_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_twin_blocks_run DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::vector<quarvel::writer::EventSpec> events = clitest::twinBlockEvents();
  const std::vector<std::pair<std::string, std::vector<quarvel::writer::EventSpec>>> files = {
      {"twin", events},
      {"block0", {clitest::blockAlone(events, 0)}},
      {"block2", {clitest::blockAlone(events, 2)}},
  };
  for (const auto& [name, content] : files) {
    const auto status =
        quarvel::writer::writeEventFile(directory + "/" + name, clitest::knownHeader(), content);
    if (!status) {
      std::fprintf(stderr, "make_twin_blocks_run: %s: %s\n", name.c_str(), status.message.c_str());
      return 1;
    }
  }
  return 0;
}
