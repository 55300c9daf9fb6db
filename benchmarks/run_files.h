// Synthetic run files of realistic shape for the benchmarks: every event has
// four stations of mixed German, Dutch and French hardware with four channels
// of 1000 to 2048 samples each. The files are written once into a temporary
// directory of their own and removed with it.
#ifndef QUARVEL_BENCHMARKS_RUN_FILES_H
#define QUARVEL_BENCHMARKS_RUN_FILES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"

namespace bench {

// One written run file.
struct RunFile {
  std::string path;
  uint64_t bytes = 0;    // size of the whole file
  size_t events = 0;     // events in it
  uint64_t samples = 0;  // samples of all channel traces together
};

// The directory with the files; removed, files and all, when this goes away.
class RunFiles {
 public:
  // Writes a file of at least `largeBytes` and one of about a quarter of it.
  explicit RunFiles(uint64_t largeBytes);
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  const RunFile& large() const { return large_; }
  const RunFile& small() const { return small_; }
  // A file of the mixed events of at least `bytes`, written at the first call.
  const RunFile& sized(uint64_t bytes);
  // A file with one event of four stations of `hwType` (and `hwVersion`),
  // four channels of 2048 samples each, for the unpacking alone.
  const RunFile& singleHardware(uint8_t hwType, uint8_t hwVersion);

 private:
  RunFile write(const std::string& name, const std::vector<builder::Event>& shapes,
                uint64_t atLeastBytes);

  std::string dir_;
  RunFile large_;
  RunFile small_;
  std::map<uint16_t, RunFile> single_;  // by hardware type << 8 | version
  std::map<uint64_t, RunFile> sized_;
};

// The event shapes the large files cycle through.
std::vector<builder::Event> mixedEventShapes();

// An event of four stations of `hwType` with four channels of `tracelength`.
builder::Event uniformEvent(uint8_t hwType, uint8_t hwVersion, uint16_t tracelength);

}  // namespace bench

#endif  // QUARVEL_BENCHMARKS_RUN_FILES_H
