// The bytes of a run: a regular file read in large blocks into one buffer
// that slides along, or a caller's memory. Memory use is bounded by the
// largest span asked for at once, whatever the size of the file.
#ifndef QUARVEL_RUN_BYTE_WINDOW_INTERNAL_H
#define QUARVEL_RUN_BYTE_WINDOW_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/status.h"

namespace quarvel {
namespace run_detail {

class ByteWindow {
 public:
  ByteWindow() = default;
  ~ByteWindow();
  ByteWindow(const ByteWindow&) = delete;
  ByteWindow& operator=(const ByteWindow&) = delete;

  // Opens `path` for reading; refuses anything but a regular file before
  // reading from it (a FIFO is opened without waiting for a writer).
  Status openFile(const std::string& path);
  void openMemory(const uint8_t* data, size_t size);
  void close();

  // Bytes [offset, offset + want) as far as the input holds them: *bytes
  // points at the first, *available (at most want) says how many there are.
  // A file is read again past its known end, so a growing file shows its new
  // bytes. Pointers from earlier calls are invalid after a call. False, with
  // *error set, when reading fails.
  bool bytesAt(uint64_t offset, size_t want, const uint8_t** bytes, size_t* available,
               std::string* error);

 private:
  bool fill(uint64_t offset, size_t want, std::string* error);

  int fd_ = -1;
  const uint8_t* memory_ = nullptr;  // a caller's run, or null
  size_t memorySize_ = 0;
  uint8_t* buffer_ = nullptr;  // a file's window
  size_t capacity_ = 0;
  uint64_t base_ = 0;  // file offset of buffer_[0]
  size_t length_ = 0;  // valid bytes in buffer_
  uint64_t sizeAtOpen_ = 0;
};

}  // namespace run_detail
}  // namespace quarvel

#endif  // QUARVEL_RUN_BYTE_WINDOW_INTERNAL_H
