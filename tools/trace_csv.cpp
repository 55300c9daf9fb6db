/*
 * Writes the heading, then walks the sample index over the first row's length and reads that index
 * from every row, so no row may be shorter.
 */
#include "tools/trace_csv.h"

namespace quarvel_tool {

void writeTraceCsv(std::ostream& out, const std::vector<int>& channels,
                   const std::vector<std::vector<uint16_t>>& samples) {
  out << "sample";
  for (int channel : channels) out << ",channel_" << channel;
  out << '\n';
  const size_t length = samples.empty() ? 0 : samples.front().size();
  for (size_t i = 0; i < length; ++i) {
    out << i;
    for (const std::vector<uint16_t>& row : samples) out << ',' << row[i];
    out << '\n';
  }
  out.flush();
}

}  // namespace quarvel_tool
