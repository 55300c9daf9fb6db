// QUARVEL_API marks the public interface of libquarvel.so. The library is
// built with hidden visibility: what the public headers declare with this
// mark is exported, everything else stays inside the library and its calls
// bind directly.
#ifndef QUARVEL_LOGGING_EXPORT_H
#define QUARVEL_LOGGING_EXPORT_H

#define QUARVEL_API __attribute__((visibility("default")))

#endif  // QUARVEL_LOGGING_EXPORT_H
