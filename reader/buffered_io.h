// Buffered file access: the reader's many small field reads are served from
// one static 16 MiB buffer. In buffered mode every position handed out or
// accepted is an index into the buffer, not a file offset; the reader's two
// stored event positions are shifted whenever the buffer content moves.
#ifndef QUARVEL_READER_BUFFERED_IO_H
#define QUARVEL_READER_BUFFERED_IO_H

#include <cstdint>
#include <cstdio>

#include "logging/export.h"

constexpr uint64_t QUARVEL_BUFFER_SIZE = 16777216;  // 16 MiB

QUARVEL_API extern unsigned char bufferArray[QUARVEL_BUFFER_SIZE];  // the read buffer
QUARVEL_API extern uint64_t bufferCurrentIndex;   // buffer index of the next byte to deliver
QUARVEL_API extern uint64_t bufferBytesBuffered;  // valid bytes not yet delivered
QUARVEL_API extern bool bufferReachedEndOfFile;   // the last refill did not fill the buffer
QUARVEL_API extern bool readBeyondEndOfFile;      // a read asked for more than was left

// Empties the buffer and opens `path` with the standard fopen.
QUARVEL_API FILE* fopen_buffered(const char* path, const char* mode);
// Delivers up to size x count bytes; returns the number of whole items.
QUARVEL_API size_t fread_buffered(void* destination, size_t size, size_t count, FILE* file);
// Moves the buffer index; 0 on success, -1 on failure.
QUARVEL_API int fseek_buffered(FILE* file, long offset, int origin);
// The buffer index, or -1 for a handle other than the event file.
QUARVEL_API long ftell_buffered(FILE* file);
// 1 once a read asked for more bytes than were left, else 0.
QUARVEL_API int feof_buffered(FILE* file);

#endif  // QUARVEL_READER_BUFFERED_IO_H
