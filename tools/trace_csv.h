// Channel traces as CSV: a heading line "sample,channel_N,...", then one
// line per sample with the sample number and each channel's ADC count.
#ifndef QUARVEL_TOOLS_TRACE_CSV_H
#define QUARVEL_TOOLS_TRACE_CSV_H

#include <cstdint>
#include <ostream>
#include <vector>

namespace quarvel_tool {

// Writes `samples` (one row per channel of `channels`, all of one length).
void writeTraceCsv(std::ostream& out, const std::vector<int>& channels,
                   const std::vector<std::vector<uint16_t>>& samples);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_TRACE_CSV_H
