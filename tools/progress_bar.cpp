/*
 * Draws a one-line percentage bar on the error stream and wipes it again when other output needs
 * the line. update() redraws in place with a carriage return, clear() blanks the line, and
 * finish() does that and switches the bar off for good. The bar on screen registers itself in a
 * file-wide pointer, so eraseProgressBar() can reach it without knowing its owner.
 */
#include "tools/progress_bar.h"

#include <unistd.h>

#include <ostream>
#include <utility>

#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

constexpr int kBarWidth = 30;

ProgressBar* drawnBar = nullptr;

}  // namespace

bool progressBarWanted(bool resultsWhileWalking) {
  if (isatty(STDERR_FILENO) != 1 || libraryDiagnosticsShown()) return false;
  return !resultsWhileWalking || isatty(STDOUT_FILENO) != 1;
}

ProgressBar::ProgressBar(std::string label, uint64_t total, bool resultsWhileWalking)
    : label_(std::move(label)), total_(total), active_(progressBarWanted(resultsWhileWalking)) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(uint64_t done) {
  if (!active_) return;
  if (done > total_) done = total_;
  const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  // At 50 percent this gives 50 * 30 / 100 = 15 marks, followed by 15 blanks.
  const int filled = percent * kBarWidth / 100;
  std::ostream& err = toolErr();
  err << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ')
      << "] " << percent << '%';
  err.flush();
  drawn_ = true;
  drawnBar = this;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  toolErr() << "\r\033[K";
  toolErr().flush();
  drawn_ = false;
  shownPercent_ = -1;  // the next update draws it again
  if (drawnBar == this) drawnBar = nullptr;
}

void ProgressBar::finish() {
  clear();
  active_ = false;
}

void eraseProgressBar() {
  if (drawnBar != nullptr) drawnBar->clear();
}

}  // namespace quarvel_tool
