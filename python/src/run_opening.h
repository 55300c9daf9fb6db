// Opening a run file with a run object, refusing what the tool refuses (no
// regular file, shorter than the file header, a header of the wrong length)
// by the same checks, for quarvel.open and quarvel.read_tables alike.
#ifndef QUARVEL_PYTHON_RUN_OPENING_H
#define QUARVEL_PYTHON_RUN_OPENING_H

#include <string>

#include "format/kovo_format.h"
#include "run/run.h"

namespace quarvel_python {

// Opens `path` into `run` and copies its file header; the one-line error,
// "PATH: reason", or empty. With `headerMayBeDamaged` a header of the wrong
// length is let through (a recovering run decides after its scan).
std::string openRunFile(quarvel::Run& run, const std::string& path, bool headerMayBeDamaged,
                        kovo::kovo_file_header* header);

// What makes the open run's file no run file, by its header; empty when nothing.
std::string headerProblem(const quarvel::Run& run, const std::string& path);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_RUN_OPENING_H
