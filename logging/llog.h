// Leveled log streams of the library: four output streams of rising
// verbosity, a global log level that connects them to standard output, a
// printf-style line logger with an optional time prefix and log file.
#ifndef QUARVEL_LOGGING_LLOG_H
#define QUARVEL_LOGGING_LLOG_H

#include <cstdio>
#include <ostream>
#include <string>

#include "logging/export.h"

// Stream N carries messages of verbosity N (0 most important, 3 most
// detailed). A stream reaches standard output when N <= the log level; a
// disconnected stream has no buffer and discards what is inserted.
QUARVEL_API extern std::ostream llout0;
QUARVEL_API extern std::ostream llout1;
QUARVEL_API extern std::ostream llout2;
QUARVEL_API extern std::ostream llout3;

// Whether text inserted into `stream` reaches a destination. Code may skip
// building a line for a stream that is not connected, since the stream would
// discard it; what outlives a discarded line is only the format settings its
// manipulators leave on the stream (base, fill, width), and code that skips
// a line sets those all the same.
inline bool lloutConnected(const std::ostream& stream) { return stream.rdbuf() != nullptr; }

QUARVEL_API extern int lloglevel;      // current log level, 0 to 3 (initially 1)
QUARVEL_API extern bool llogWithTime;  // llout() puts the time prefix in front of each line
QUARVEL_API extern int llogbufsize;    // capacity of the line buffer in characters
QUARVEL_API extern char* llogbuff;     // line buffer of llout(), llogbufsize + 1 bytes
QUARVEL_API extern FILE* llogfd;       // optional log file; owned by the caller

// Sets the log level (0 to 3) and connects streams 0..level to standard output.
QUARVEL_API void initLLogLevel(int level);
// Every later llout() line is also written to `file`; null switches that off.
QUARVEL_API void initLLogFile(FILE* file);
// Non-zero switches the time prefix of llout() off, zero switches it on.
QUARVEL_API void initLLogPrintTime(int flag);
// Sets the line buffer capacity (256 to 1048575, else 1024) and reallocates it.
QUARVEL_API void initLLogLogBufSize(int size);
// (Re)allocates the line buffer for the current llogbufsize.
QUARVEL_API void initLLogBuf();
// Formats one piece of text printf-style into the stream of the current level
// and the log file.
QUARVEL_API void llout(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes `text` to std::cout when level <= lloglevel.
QUARVEL_API void llog(int level, std::string text);
// Local time of `seconds` since the epoch (0: now) as "yymmdd_HHMMSS"; the
// result is a static buffer overwritten by every call.
QUARVEL_API char* JDtoString(long seconds);

#endif  // QUARVEL_LOGGING_LLOG_H
