#include "tools/event_positions.h"

namespace quarvel_tool {

uint64_t firstEventOffset() { return KOVO_FILE_HEADER_BYTES; }

quarvel::RunOptions positionWalkOptions(uint64_t offset) {
  quarvel::RunOptions options;
  options.resync = true;
  options.begin = offset;
  // An event's offset, or what follows the end of the file.
  options.beginAtEvent = true;
  return options;
}

bool positionWalkEnded(const quarvel::Status& status) {
  return status.code() == quarvel::RunCode::kEnd || status.code() == quarvel::RunCode::kTruncated;
}

}  // namespace quarvel_tool
