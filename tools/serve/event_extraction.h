// Selected events of a run as a new run file, made by the tool's own extract
// subcommand in a child process, so that the download is exactly what
// `quarvel extract` writes and checks.
#ifndef QUARVEL_TOOLS_SERVE_EVENT_EXTRACTION_H
#define QUARVEL_TOOLS_SERVE_EVENT_EXTRACTION_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/serve/run_reader.h"

namespace quarvel_serve {

// A run file in a directory of its own, removed with it.
class ExtractedFile {
 public:
  ExtractedFile() = default;
  ~ExtractedFile();
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;

  // Extracts the events at `positions` of `input` (tools/event_positions.h),
  // in file order. False, with `error` set to the extraction's own reason,
  // when it fails.
  bool make(const std::string& input, const std::set<long>& positions, std::string& error);
  // Whether the file begins with the events of `expected` (the index's
  // entries at the positions extracted), in order, by identifier and length.
  // False, with `error` naming the first position that differs, when the run
  // file has changed since it was indexed.
  bool holds(const std::vector<std::pair<long, EventEntry>>& expected, std::string& error) const;
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// Ends the extractions running, and every one begun after: their children
// are asked to stop as by Ctrl-C, and remove what they had written.
void stopExtractions();

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_EVENT_EXTRACTION_H
