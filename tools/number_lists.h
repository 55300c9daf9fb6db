// Lists of numbers on the command line: "3", "1,4,7" or ranges "10-20", and
// mixtures of them ("1,4,10-20").
#ifndef QUARVEL_TOOLS_NUMBER_LISTS_H
#define QUARVEL_TOOLS_NUMBER_LISTS_H

#include <set>
#include <string>

namespace quarvel_tool {

// Parses `text` into `numbers`, each between `lowest` and `highest`; the
// numbers given singly, not as part of a range, also into `single` when it
// is not null. Returns an empty string on success, else what is wrong.
std::string parseNumberList(const std::string& text, long lowest, long highest,
                            std::set<long>& numbers, std::set<long>* single = nullptr);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_NUMBER_LISTS_H
