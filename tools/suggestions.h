// Suggestions for a mistyped subcommand or option: the known name nearest to
// what was typed, by edits of single characters.
#ifndef QUARVEL_TOOLS_SUGGESTIONS_H
#define QUARVEL_TOOLS_SUGGESTIONS_H

#include <string>
#include <vector>

namespace quarvel_tool {

// Edits (insertion, deletion, substitution, swap of neighbours) that turn
// `a` into `b`.
int editDistance(const std::string& a, const std::string& b);

// The name of `known` nearest to `typed` when it is near enough to be meant
// (at most 2 edits, 1 for names of up to 4 characters); empty otherwise.
std::string nearestName(const std::string& typed, const std::vector<std::string>& known);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_SUGGESTIONS_H
