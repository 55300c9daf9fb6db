// A realistic synthetic run: a fixed roster of stations of the chosen
// hardware types and versions, events of several of them with increasing
// times, noise plus a pulse in every trace, trigger kinds and thresholds in
// plausible ranges. Everything follows from the seed through integer
// arithmetic only, so that the same seed gives the same events everywhere.
#ifndef QUARVEL_SYNTHETIC_SYNTHETIC_RUN_H
#define QUARVEL_SYNTHETIC_SYNTHETIC_RUN_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "writer/specs.h"
#include "writer/status.h"

namespace quarvel::synthetic {

// The bounds of the counts, outside of which the tool and the Python package
// refuse them: as many events as are written in reasonable time and space,
// and the longest trace, a multiple of 4 samples, that a block can describe.
inline constexpr int kMostEvents = 1000000;
inline constexpr int kLongestTrace = 65532;

struct SyntheticRunSettings {
  int32_t runId = 1;
  int32_t fileId = 1;
  int events = 20;
  uint64_t seed = 1;
  std::set<int> hardware;  // hardware types (LS_HWDU, LS_HWNL, LS_HWFR, LS_OSPA); none: all
  int tracelength = 0;     // samples per channel of every station with traces; 0: each its own
};

// Writes the whole run to `path` through the project's writer; *blocks
// (when given) counts the station blocks written. The tool and the Python
// package write their synthetic runs with this.
quarvel::writer::Status writeSyntheticRun(const std::string& path,
                                          const SyntheticRunSettings& settings, long* blocks);

// The file header of the run.
quarvel::writer::FileHeaderSpec syntheticHeader(const SyntheticRunSettings& settings);

// The events of the run, made one at a time so that a long run never has to
// be held in memory.
class SyntheticRun {
 public:
  explicit SyntheticRun(const SyntheticRunSettings& settings);
  // The next event; events are numbered from 1.
  quarvel::writer::EventSpec next();

 private:
  struct Station {
    uint8_t lsid;
    uint8_t hwType;
    uint8_t hwVersion;
    bool versionWord;  // false: the old layout without the word, stamps in UTC
    uint16_t channelMask;
    uint16_t tracelength;  // a multiple of 4, as 12-bit packing needs
  };
  class Random {
   public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next();
    int64_t between(int64_t lowest, int64_t highest);  // both included
    bool chance(int percent);
    int noise(int spread);  // roughly normal, a sum of uniforms

   private:
    uint64_t state_;
  };

  quarvel::writer::StationSpec station(const Station& member,
                                       const quarvel::writer::EventSpec& event);
  quarvel::writer::Trace trace(int hwType, int tracelength, int pulseAt, int amplitude);

  SyntheticRunSettings settings_;
  std::vector<Station> roster_;
  Random random_;
  int64_t seconds_;
  int64_t nanoseconds_ = 0;
  int made_ = 0;
};

}  // namespace quarvel::synthetic

#endif  // QUARVEL_SYNTHETIC_SYNTHETIC_RUN_H
