// The run files served: the files named on the command line, and the run
// files inside the directories named there, found again when new ones
// appear. Runs are known by identifiers the catalog gives them; no path is
// ever taken from a request.
#ifndef QUARVEL_TOOLS_SERVE_RUN_CATALOG_H
#define QUARVEL_TOOLS_SERVE_RUN_CATALOG_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/serve/index_workers.h"
#include "tools/serve/run_index.h"

namespace quarvel_serve {

class RunCatalog {
 public:
  // False, with `error` naming the path, when a path given does not exist or
  // is neither a file nor a directory.
  bool add(const std::string& path, std::string& error);
  // Looks into the directories again for new run files, at most once a second.
  void refresh();
  // The runs in the order found.
  std::vector<std::shared_ptr<RunIndex>> runs();
  // The run with identifier `id`, or null.
  std::shared_ptr<RunIndex> find(const std::string& id);
  size_t size();

 private:
  void scan(const std::string& directory);
  void addRun(const std::string& path);

  std::mutex lock_;
  std::vector<std::string> directories_;  // their real paths
  std::set<std::string> known_;           // real paths of the files served
  std::vector<std::shared_ptr<RunIndex>> runs_;
  int64_t lastScanMs_ = 0;
  IndexWorkers workers_;  // last, so that its steps end before the runs go
};

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_RUN_CATALOG_H
