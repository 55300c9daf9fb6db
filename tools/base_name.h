// The last part of a path, after its last slash.
#ifndef QUARVEL_TOOLS_BASE_NAME_H
#define QUARVEL_TOOLS_BASE_NAME_H

#include <string>

namespace quarvel_tool {

// "runs/kv000042.f0001" gives "kv000042.f0001"; a path without a slash is
// its own base name.
std::string baseName(const std::string& path);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_BASE_NAME_H
