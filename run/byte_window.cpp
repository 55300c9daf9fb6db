// Reading a run file in large blocks into a sliding buffer.
#include "run/byte_window_internal.h"

#include "run/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quarvel {
namespace run_detail {

namespace {

// Bytes asked of the system per read: large enough that the calls cost
// nothing next to the copying, small enough that the window stays in a core's
// own cache while its events are read. With 4 MiB, runs read in many
// processes at once overflowed the shared cache, and every byte went through
// memory twice: 14 workers of a Dask cluster computed 10-25% slower per task.
constexpr size_t kReadBlock = size_t{256} << 10;
constexpr size_t kGrowthRoom = size_t{64} << 10;

}  // namespace

ByteWindow::~ByteWindow() { close(); }

Status ByteWindow::openFile(const std::string& path) {
  close();
  InputFileCheck check;
  const int fd = openRegularFile(path, &check);
  if (fd < 0) {
    return Status(
        check.status == InputFileStatus::kNotRegular ? RunCode::kNotRegular : RunCode::kCannotOpen,
        path + ": " + check.message);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat info;
  sizeAtOpen_ =
      ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  fd_ = fd;
  return Status();
}

void ByteWindow::openMemory(const uint8_t* data, size_t size) {
  close();
  memory_ = data;
  memorySize_ = size;
}

void ByteWindow::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memory_ = nullptr;
  memorySize_ = 0;
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  base_ = 0;
  length_ = 0;
  sizeAtOpen_ = 0;
}

bool ByteWindow::fill(uint64_t offset, size_t want, std::string* error) {
  // A small file needs no more than itself and some room to grow; a growing
  // one gets larger reads as it grows.
  const uint64_t known = std::max<uint64_t>(sizeAtOpen_, base_ + length_);
  const size_t block = known < kReadBlock ? static_cast<size_t>(known) + kGrowthRoom : kReadBlock;
  if (offset >= base_ && offset <= base_ + length_) {
    // Keep the bytes from `offset` on; they move to the front.
    const size_t keep = static_cast<size_t>(base_ + length_ - offset);
    if (offset != base_) std::memmove(buffer_, buffer_ + (offset - base_), keep);
    length_ = keep;
  } else {
    length_ = 0;
  }
  base_ = offset;
  const size_t needed = std::max(want, std::min(block, kReadBlock));
  if (needed > capacity_) {
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer_, needed));
    if (grown == nullptr) {
      *error = "out of memory for a read of " + std::to_string(needed) + " bytes";
      return false;
    }
    buffer_ = grown;
    capacity_ = needed;
  }
  while (length_ < want) {
    // No file reaches past the offsets the system counts, and a read must
    // not ask beyond them: nothing is there.
    const uint64_t at = base_ + length_;
    const uint64_t last = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    if (at >= last) break;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(capacity_ - length_, last - at));
    const ssize_t got = ::pread(fd_, buffer_ + length_, count, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("read failed: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;  // the end of the file, for now
    length_ += static_cast<size_t>(got);
  }
  return true;
}

bool ByteWindow::bytesAt(uint64_t offset, size_t want, const uint8_t** bytes, size_t* available,
                         std::string* error) {
  if (memory_ != nullptr || fd_ < 0) {
    const uint64_t size = memory_ != nullptr ? memorySize_ : 0;
    *bytes = memory_ != nullptr ? memory_ + (offset < size ? offset : size) : nullptr;
    *available = offset < size ? static_cast<size_t>(std::min<uint64_t>(want, size - offset)) : 0;
    return true;
  }
  // Asked as lengths, so that an offset near the largest does not wrap.
  if (offset < base_ || offset - base_ > length_ || want > length_ - (offset - base_)) {
    if (!fill(offset, want, error)) return false;
  }
  *bytes = buffer_ + (offset - base_);
  const uint64_t end = base_ + length_;
  *available = offset < end ? static_cast<size_t>(std::min<uint64_t>(want, end - offset)) : 0;
  return true;
}

}  // namespace run_detail
}  // namespace quarvel
