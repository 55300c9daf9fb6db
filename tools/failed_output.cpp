/*
 * Deletes a path only when lstat sees a regular file, so symbolic links stay too.
 */
#include "tools/failed_output.h"

#include <sys/stat.h>

#include <cstdio>

namespace quarvel_tool {

void removeFailedOutput(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

}  // namespace quarvel_tool
