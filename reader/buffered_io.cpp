// Buffered file access through one static 16 MiB buffer.
#include "reader/buffered_io.h"

#include <cstring>
#include <iostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_state.h"

unsigned char bufferArray[QUARVEL_BUFFER_SIZE];
uint64_t bufferCurrentIndex = 0;
uint64_t bufferBytesBuffered = 0;
bool bufferReachedEndOfFile = false;
bool readBeyondEndOfFile = false;

namespace {

// Below this many undelivered bytes the buffer is refilled before a read.
constexpr uint64_t kLookAhead = 1048576;

// A seek may move the index past the valid bytes (into the part of the
// buffer the file has not filled yet). The index then has no undelivered
// bytes; `gapStart` remembers where the valid bytes end so that the next
// read fills the buffer from there instead of handing out stale content.
bool indexBeyondValidBytes = false;
uint64_t gapStart = 0;

// Reads the file into the buffer from index `from` up to the end of the
// buffer; returns the new end of the valid bytes.
uint64_t fillFrom(uint64_t from, FILE* file) {
  const size_t got = std::fread(bufferArray + from, 1, QUARVEL_BUFFER_SIZE - from, file);
  const uint64_t end = from + got;
  // A short read counts as the end of the file, whether it came from the end
  // or from a stream error (the caller's ferror still sees the latter).
  if (end < QUARVEL_BUFFER_SIZE) bufferReachedEndOfFile = true;
  return end;
}

// Discards the delivered bytes, moves the undelivered ones to the front and
// reads the file behind them.
void refill(FILE* file) {
  std::memmove(bufferArray, bufferArray + bufferCurrentIndex, bufferBytesBuffered);
  actEventBeginPos -= static_cast<long>(bufferCurrentIndex);
  nextEventBeginPos -= static_cast<long>(bufferCurrentIndex);
  bufferCurrentIndex = 0;
  bufferBytesBuffered = fillFrom(bufferBytesBuffered, file);
}

// Brings an index that lies beyond the valid bytes back onto valid data if
// the file has it; false when there is nothing to deliver there.
bool closeGap(FILE* file) {
  if (!indexBeyondValidBytes) return true;
  if (!bufferReachedEndOfFile) gapStart = fillFrom(gapStart, file);
  if (gapStart < bufferCurrentIndex) return false;
  bufferBytesBuffered = gapStart - bufferCurrentIndex;
  indexBeyondValidBytes = false;
  return true;
}

const char* originName(int origin) {
  switch (origin) {
    case SEEK_SET:
      return "SEEK_SET";
    case SEEK_CUR:
      return "SEEK_CUR";
    case SEEK_END:
      return "SEEK_END";
    default:
      return "unknown";
  }
}

}  // namespace

FILE* fopen_buffered(const char* path, const char* mode) {
  bufferBytesBuffered = 0;
  bufferCurrentIndex = 0;
  bufferReachedEndOfFile = false;
  readBeyondEndOfFile = false;
  indexBeyondValidBytes = false;
  gapStart = 0;
  return std::fopen(path, mode);
}

size_t fread_buffered(void* destination, size_t size, size_t count, FILE* file) {
  size_t want = 0;
  if (__builtin_mul_overflow(size, count, &want)) want = SIZE_MAX;
  if (want == 0) return 0;
  // Without a stream there is nothing to refill from.
  if (file == nullptr) return 0;
  if (!closeGap(file)) {
    readBeyondEndOfFile = true;
    return 0;
  }
  uint64_t amount = want;
  const bool fastPath = bufferBytesBuffered >= kLookAhead && want <= bufferBytesBuffered;
  if (!fastPath) {
    if (!bufferReachedEndOfFile) refill(file);
    if (want > bufferBytesBuffered) {
      readBeyondEndOfFile = true;
      amount = bufferBytesBuffered;
    }
  }
  std::memcpy(destination, bufferArray + bufferCurrentIndex, amount);
  bufferCurrentIndex += amount;
  bufferBytesBuffered -= amount;
  return static_cast<size_t>(amount / size);
}

int fseek_buffered(FILE* file, long offset, int origin) {
  // Both trace lines are decimal; a disconnected llout2 is left so as well.
  const bool lines2 = lloutConnected(llout2);
  llout2 << std::dec;
  if (lines2) {
    llout2 << "fseek_buffered bufferCurrentIndex = " << std::dec << bufferCurrentIndex
           << ", offset = " << offset << ", origin = " << originName(origin) << std::endl;
  }
  if (file != eventFile || file == nullptr) {
    quarvel_diag::ErrorLine()
        << "fseek_buffered - ERROR - this function is supposed only to be used with the "
           "current kovo event file!";
    return -1;
  }
  const uint64_t unsignedOffset = static_cast<uint64_t>(offset);
  uint64_t target = 0;
  switch (origin) {
    case SEEK_SET:
      if (unsignedOffset > QUARVEL_BUFFER_SIZE) {
        quarvel_diag::ErrorLine() << " - fseek_buffered - offset: " << offset
                                  << " exceeds size of buffer " << QUARVEL_BUFFER_SIZE << "!!";
        return -1;
      }
      target = unsignedOffset;
      break;
    case SEEK_CUR:
      target = unsignedOffset + bufferCurrentIndex;
      if (target > QUARVEL_BUFFER_SIZE) {
        quarvel_diag::ErrorLine() << " - fseek_buffered - offset: " << offset
                                  << " + current position = " << bufferCurrentIndex
                                  << " exceeds size of buffer " << QUARVEL_BUFFER_SIZE << "!!";
        return -1;
      }
      break;
    case SEEK_END:
      if (unsignedOffset > QUARVEL_BUFFER_SIZE) {
        quarvel_diag::ErrorLine() << " - fseek_buffered - offset: " << offset
                                  << " exceeds size of buffer " << QUARVEL_BUFFER_SIZE << "!!";
        return -1;
      }
      if (offset != 0) {
        quarvel_diag::ErrorLine() << " - fseek_buffered - offset: " << offset
                                  << " hnot negative, but seek from end of buffer!";
        return -1;
      }
      target = QUARVEL_BUFFER_SIZE;
      break;
    default:
      quarvel_diag::ErrorLine() << " - fseek_buffered - unsupported origin: " << origin;
      return -1;
  }
  const uint64_t end = indexBeyondValidBytes ? gapStart : bufferCurrentIndex + bufferBytesBuffered;
  bufferCurrentIndex = target;
  if (target <= end) {
    bufferBytesBuffered = end - target;
    indexBeyondValidBytes = false;
  } else {
    bufferBytesBuffered = 0;
    indexBeyondValidBytes = true;
    gapStart = end;
  }
  if (lines2) llout2 << "fseek_buffered set bufferCurrentIndex to " << target << std::endl;
  return 0;
}

long ftell_buffered(FILE* file) {
  if (file != eventFile || file == nullptr) {
    quarvel_diag::ErrorLine()
        << "ftell_buffered - ERROR - this function is supposed only to be used with the "
           "current kovo event file!";
    return -1;
  }
  // The line is decimal; a disconnected llout2 is left so as well.
  llout2 << std::dec;
  if (lloutConnected(llout2)) {
    llout2 << "ftell_buffered bufferCurrentIndex points to " << bufferCurrentIndex << std::endl;
  }
  return static_cast<long>(bufferCurrentIndex);
}

int feof_buffered(FILE* /*file*/) { return readBeyondEndOfFile ? 1 : 0; }
