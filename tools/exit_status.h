// Exit statuses of the quarvel tool.
#ifndef QUARVEL_TOOLS_EXIT_STATUS_H
#define QUARVEL_TOOLS_EXIT_STATUS_H

namespace quarvel_tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // findings, unreadable input, or an operation that failed
constexpr int kExitUsage = 2;    // the command line itself is wrong

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EXIT_STATUS_H
