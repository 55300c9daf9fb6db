// A corpus of damaged runs, made at test time from an intact run written by
// the project's writer: cuts, zero-filled ranges, inserted and deleted bytes,
// flipped length and count fields, garbage at the start, and several damages
// in one file. Each case knows exactly which events its damage leaves
// untouched, which is what salvage, check and Python's recover=True must
// deliver.
//
// Damage lies where the format can show it: in headers and length fields.
// A changed sample inside a trace leaves a well-formed event, which nothing
// without a checksum can tell from the original.
#ifndef QUARVEL_TESTS_TOOLS_DAMAGED_RUNS_H
#define QUARVEL_TESTS_TOOLS_DAMAGED_RUNS_H

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

struct DamagedRun {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> untouched;  // identifiers of the events left whole, in order
  bool headerIntact = true;        // the file header is where it was
};

// The intact run: `kDamagedRunEvents` events of mixed hardware, identifiers
// 1 to kDamagedRunEvents.
constexpr int kDamagedRunEvents = 24;
std::vector<uint8_t> intactRun();
// The bytes of event `id` in the intact run.
std::vector<uint8_t> intactEvent(int32_t id);

// Every case of the corpus.
std::vector<DamagedRun> damagedRuns();

}  // namespace clitest

#endif  // QUARVEL_TESTS_TOOLS_DAMAGED_RUNS_H
