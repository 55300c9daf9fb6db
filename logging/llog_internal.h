// Helpers shared by the library's message writers; not part of the public API.
#ifndef QUARVEL_LOGGING_LLOG_INTERNAL_H
#define QUARVEL_LOGGING_LLOG_INTERNAL_H

#include <string>

namespace llog_internal {

// `value` as decimal text. Inserted into a stream it reads decimal whatever
// base the program keeps on that stream, and leaves its format settings as
// they were.
inline std::string decimal(long value) { return std::to_string(value); }

}  // namespace llog_internal

#endif  // QUARVEL_LOGGING_LLOG_INTERNAL_H
