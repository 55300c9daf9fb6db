// A progress bar on standard error for walks through a file, drawn only when
// standard error is a terminal and the library's diagnostics are off (their
// lines would tear it apart). A walk that writes results while it goes draws
// no bar when standard output is a terminal too, for the same reason.
#ifndef QUARVEL_TOOLS_PROGRESS_BAR_H
#define QUARVEL_TOOLS_PROGRESS_BAR_H

#include <cstdint>
#include <string>

namespace quarvel_tool {

class ProgressBar {
 public:
  // A bar for `total` bytes of the file `label`; inactive when not wanted.
  ProgressBar(std::string label, uint64_t total, bool resultsWhileWalking);
  // Erases the bar.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws the bar for `done` bytes when the shown percentage changes.
  void update(uint64_t done);
  // Erases the bar; the next update draws it again.
  void clear();
  // Erases the bar; later updates draw nothing.
  void finish();
  bool active() const { return active_; }

 private:
  std::string label_;
  uint64_t total_;
  int shownPercent_ = -1;
  bool active_;
  bool drawn_ = false;
};

// Erases the bar that is drawn, if any, so that a line can follow; the bar
// comes back with its next update.
void eraseProgressBar();

// Whether a bar is drawn (see above).
bool progressBarWanted(bool resultsWhileWalking);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_PROGRESS_BAR_H
