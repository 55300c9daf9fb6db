// Run files for the tests of the command-line tool: a directory that goes
// away after the test, and a small run whose every value is known, written
// through the writer of event files.
#ifndef QUARVEL_TESTS_TOOLS_CLI_FILES_H
#define QUARVEL_TESTS_TOOLS_CLI_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace clitest {

// A fresh directory under TMPDIR, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path of `name` inside the directory.
  std::string path(const std::string& name) const;

 private:
  std::string dir_;
};

// The known run, run 42:
//   event 101 (self-triggered, 1300000000 s 500 ns): German station 3
//     (hardware version 2, channels 1 and 2, 8 samples, thresholds 300 and
//     310) and Dutch station 7 (hardware version 3, channel 1, 4 samples,
//     signal 400 and noise 40);
//   event 102 (external T3, 1300000002 s): French station 12 (channel 2,
//     4 samples, threshold 200) and dummy station 30;
//   event 103 (random, 1300000005 s): German station 3 again.
std::vector<quarvel::writer::EventSpec> knownEvents();
quarvel::writer::FileHeaderSpec knownHeader();
// The German traces of event 101 and the French trace of event 102.
quarvel::writer::Trace germanChannel1();
quarvel::writer::Trace germanChannel2();
quarvel::writer::Trace frenchChannel2();

// The known events with a second block of German station 3 in event 101,
// after the Dutch one, with traces of its own: a station that sent twice.
std::vector<quarvel::writer::EventSpec> twinBlockEvents();
// Event 101 of `events` with its block at `position` alone.
quarvel::writer::EventSpec blockAlone(const std::vector<quarvel::writer::EventSpec>& events,
                                      size_t position);

// Writes the known run (or `events`) to `path`; aborts the test on failure.
void writeKnownRun(const std::string& path);
void writeRun(const std::string& path, const std::vector<quarvel::writer::EventSpec>& events);

// The header of a file the library's extraction writes, which salvage also
// gives a run whose own header is damaged: length 36, -1 in the seven run and
// event fields, additional information 0 and 1.
std::string extractionHeader();

// The length in bytes of `event` as the writer encodes it.
int32_t encodedLength(const quarvel::writer::EventSpec& event);

}  // namespace clitest

#endif  // QUARVEL_TESTS_TOOLS_CLI_FILES_H
