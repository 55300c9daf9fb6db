// Writes the corpus of damaged runs into a directory, for the tests of the
// Python package: one file per case and cases.json, which gives each file's
// name, the identifiers of its untouched events and whether its file header
// is intact.
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tools/damaged_runs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_damaged_runs DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  nlohmann::json cases = nlohmann::json::array();
  int number = 0;
  for (const clitest::DamagedRun& run : clitest::damagedRuns()) {
    const std::string file = "damaged" + std::to_string(++number) + ".f0001";
    std::ofstream out(directory + "/" + file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(run.bytes.data()),
              static_cast<std::streamsize>(run.bytes.size()));
    if (!out.flush()) {
      std::perror(file.c_str());
      return 1;
    }
    cases.push_back({{"name", run.name},
                     {"file", file},
                     {"untouched", run.untouched},
                     {"header_intact", run.headerIntact}});
  }
  std::ofstream manifest(directory + "/cases.json");
  manifest << cases.dump(1) << '\n';
  return manifest.flush() ? 0 : 1;
}
