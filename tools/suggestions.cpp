/*
 * Finds the known name closest to a mistyped one: a table of edit distances between prefixes
 * scores each candidate, and the best is returned only if it lies within a limit set by the typed
 * length.
 */
#include "tools/suggestions.h"

#include <algorithm>

namespace quarvel_tool {

int editDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapped neighbours cost one edit: for "ab" and "ba", d[2][2] drops from 2 to d[0][0] + 1 =
      // 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::string nearestName(const std::string& typed, const std::vector<std::string>& known) {
  std::string best;
  int bestDistance = 0;
  for (const std::string& name : known) {
    const int distance = editDistance(typed, name);
    // Strictly less, so on a tie the earlier name in `known` wins.
    if (best.empty() || distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // Leading dashes don't count: "--seed" has a core of 4 and allows 1 edit. For dashes alone npos
  // is capped to the size, giving 0.
  const size_t core = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
  const int allowed = core <= 4 ? 1 : 2;
  return !best.empty() && bestDistance <= allowed ? best : std::string();
}

}  // namespace quarvel_tool
