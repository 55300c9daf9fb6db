/*
 * Keeps the list of run files being served and gives each one to the workers for indexing. Named
 * paths enter through add(), which scans a directory at once; refresh() repeats the scans later to
 * pick up new files. Both resolve paths to real ones first, so a file reached in two ways is
 * listed once. Runs are added and never removed, which keeps identifiers valid for the catalog's
 * life. One mutex guards the lists; scan() and addRun() expect their caller to hold it.
 */
#include "tools/serve/run_catalog.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "format/kovo_format.h"

namespace quarvel_serve {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostRuns = 10000;
constexpr int64_t kRescanMs = 1000;

int64_t catalogClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether `path` lies inside the directory `root`, both real paths.
bool inside(const std::string& path, const std::string& root) {
  // The character after the root must be a slash, or the root must end in one: with root
  // /data/run, /data/run/a is inside and /data/run2/a is not. The root itself is not inside.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         (root.back() == '/' || path[root.size()] == '/');
}

}  // namespace

bool RunCatalog::add(const std::string& path, std::string& error) {
  std::error_code failure;
  const fs::path real = fs::canonical(path, failure);
  if (failure) {
    error = path + ": " + failure.message();
    return false;
  }
  const fs::file_status status = fs::status(real, failure);
  std::lock_guard<std::mutex> hold(lock_);
  if (fs::is_directory(status)) {
    // Remembered before the scan, so a directory that is empty now is still looked into by
    // refresh().
    directories_.push_back(real.string());
    scan(real.string());
    return true;
  }
  if (!fs::is_regular_file(status)) {
    error = path + ": not a regular file or a directory";
    return false;
  }
  // A file named must be a run file, or one still being begun: shorter than
  // its file header.
  Record header;
  std::string problem;
  if (!makeRunReader(real.string())->header(header, problem) &&
      fs::file_size(real, failure) >= KOVO_FILE_HEADER_BYTES && !failure) {
    error = path + ": " + problem;
    return false;
  }
  addRun(real.string());
  return true;
}

void RunCatalog::addRun(const std::string& path) {
  // Files past the limit of kMostRuns are passed over silently.
  if (known_.count(path) != 0 || runs_.size() >= kMostRuns) return;
  known_.insert(path);
  // The identifier is the place in the list counted from 1, so it stays unique only while runs_
  // never shrinks.
  runs_.push_back(std::make_shared<RunIndex>(std::to_string(runs_.size() + 1), path));
  workers_.add(runs_.back());
}

void RunCatalog::scan(const std::string& directory) {
  // Taken at the start, so the pause before the next scan includes the time this one needs.
  lastScanMs_ = catalogClockMs();
  std::error_code failure;
  std::vector<std::string> found;
  // Symbolic links to directories are not followed; links to files are
  // served only when they resolve to a file inside the directory.
  for (fs::recursive_directory_iterator
           it(directory, fs::directory_options::skip_permission_denied, failure),
       end;
       !failure && it != end; it.increment(failure)) {
    // Hidden files are passed over, and so is everything below a hidden directory.
    if (it->path().filename().string().front() == '.') {
      if (it->is_directory(failure)) it.disable_recursion_pending();
      continue;
    }
    // A separate error code, because one file that vanishes or cannot be resolved must not end the
    // loop, which stops on `failure`.
    std::error_code own;
    const fs::path real = fs::canonical(it->path(), own);
    if (own || !inside(real.string(), directory) || !fs::is_regular_file(real, own)) continue;
    if (known_.count(real.string()) != 0) continue;
    found.push_back(real.string());
  }
  // Directory order is unspecified; sorting gives files found in the same scan their identifiers
  // in path order.
  std::sort(found.begin(), found.end());
  for (const std::string& path : found) {
    Record header;
    std::string error;
    // Only run files; one still without its header is looked at again later.
    if (makeRunReader(path)->header(header, error)) addRun(path);
  }
}

void RunCatalog::refresh() {
  std::lock_guard<std::mutex> hold(lock_);
  if (directories_.empty() || catalogClockMs() - lastScanMs_ < kRescanMs) return;
  for (const std::string& directory : directories_) scan(directory);
}

std::vector<std::shared_ptr<RunIndex>> RunCatalog::runs() {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy, so the caller can go through it without the lock while new runs are added; the
  // shared pointers keep the runs alive.
  return runs_;
}

std::shared_ptr<RunIndex> RunCatalog::find(const std::string& id) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& run : runs_) {
    if (run->id() == id) return run;
  }
  return nullptr;
}

size_t RunCatalog::size() {
  std::lock_guard<std::mutex> hold(lock_);
  return runs_.size();
}

}  // namespace quarvel_serve
