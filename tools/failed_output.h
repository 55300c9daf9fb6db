// Removing what a failed subcommand has written, so that no half-written or
// unverified file is left behind.
#ifndef QUARVEL_TOOLS_FAILED_OUTPUT_H
#define QUARVEL_TOOLS_FAILED_OUTPUT_H

#include <string>

namespace quarvel_tool {

// Removes `path` when it is a regular file; a device, pipe or directory given
// as output (say /dev/full) is left alone.
void removeFailedOutput(const std::string& path);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_FAILED_OUTPUT_H
