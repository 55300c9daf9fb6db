/*
 * Cuts a path after its last slash, so "runs/" yields an empty name.
 */
#include "tools/base_name.h"

namespace quarvel_tool {

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quarvel_tool
