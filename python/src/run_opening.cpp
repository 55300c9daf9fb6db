#include "run_opening.h"

#include <sys/stat.h>

#include "inputs/run_file_check.h"

namespace quarvel_python {

std::string headerProblem(const quarvel::Run& run, const std::string& path) {
  kovo::kovo_file_header header{};
  if (run.fileHeader(&header)) return quarvel::inputs::headerLengthProblem(header.length);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "";
  return quarvel::inputs::shortFileProblem(static_cast<uint64_t>(status.st_size));
}

std::string openRunFile(quarvel::Run& run, const std::string& path, bool headerMayBeDamaged,
                        kovo::kovo_file_header* header) {
  if (const quarvel::Status opened = run.open(path); !opened) return opened.message();
  const std::string problem = headerProblem(run, path);
  if (!problem.empty() && !headerMayBeDamaged) {
    run.close();
    return path + ": " + problem;
  }
  *header = kovo::kovo_file_header{};
  run.fileHeader(header);
  return "";
}

}  // namespace quarvel_python
