/*
 * Writes an event file through one stdio stream owned by the writer object. open() puts down a
 * provisional header, writeEvent() appends encoded events and remembers the first and last id and
 * time, and close() returns to offset 0 to fill those into the header. A failed stream operation
 * sets broken_, after which events are refused and the header is not completed.
 */
#include "writer/file_writer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "writer/encoding.h"

namespace quarvel::writer {

namespace {

std::string systemError() { return std::strerror(errno); }

}  // namespace

FileWriter::~FileWriter() {
  if (file_ != nullptr) close();
}

// Assignment can be reused here because the member initializers have already set file_ to null, so
// it finds nothing to close.
FileWriter::FileWriter(FileWriter&& other) noexcept { *this = std::move(other); }

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this == &other) return *this;
  if (file_ != nullptr) close();
  // Nulling the source's handle keeps its destructor from closing the stream a second time.
  file_ = std::exchange(other.file_, nullptr);
  path_ = std::move(other.path_);
  header_ = other.header_;
  eventsWritten_ = std::exchange(other.eventsWritten_, 0);
  broken_ = std::exchange(other.broken_, false);
  firstEventId_ = other.firstEventId_;
  firstEventTime_ = other.firstEventTime_;
  lastEventId_ = other.lastEventId_;
  lastEventTime_ = other.lastEventTime_;
  return *this;
}

Status FileWriter::open(const std::string& path, const FileHeaderSpec& header) {
  if (file_ != nullptr) return Status::failure("a file is already open: " + path_);
  try {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return Status::failure("cannot create " + path + ": " + systemError());
    file_ = file;
    path_ = path;
    header_ = header;
    eventsWritten_ = 0;
    broken_ = false;
    firstEventId_.reset();
    firstEventTime_.reset();
    lastEventId_.reset();
    lastEventTime_.reset();
    Bytes bytes;
    Status status = encodeFileHeader(header_, bytes);
    if (!status) return status;
    return writeBytes(bytes);
  } catch (const std::bad_alloc&) {
    return Status::failure("out of memory");
  }
}

Status FileWriter::writeEvent(const EventSpec& event) {
  if (file_ == nullptr) return Status::failure("no file is open");
  if (broken_) return Status::failure("an earlier write to " + path_ + " failed");
  try {
    Bytes bytes;
    const Status status = encodeEvent(event, bytes);
    if (!status) {
      // The number is the zero-based position: a refusal after two written events reports "event
      // 2".
      return Status::failure("event " + std::to_string(eventsWritten_) + " (event_id " +
                             std::to_string(event.eventId) + "): " + status.message);
    }
    Status written = writeBytes(bytes);
    if (!written) return written;
  } catch (const std::bad_alloc&) {
    return Status::failure("out of memory");
  }
  // Reached only after a successful write, so refused events never enter the header's range.
  if (!firstEventId_) {
    firstEventId_ = event.eventId;
    firstEventTime_ = event.seconds;
  }
  lastEventId_ = event.eventId;
  lastEventTime_ = event.seconds;
  ++eventsWritten_;
  return Status::success();
}

Status FileWriter::close() {
  if (file_ == nullptr) return Status::failure("no file is open");
  Status status;
  try {
    status = completeFile();
  } catch (const std::bad_alloc&) {
    status = Status::failure("out of memory");  // short enough not to allocate
  }
  // The stream is closed even when completion failed, and that earlier failure is the one
  // returned.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed && status) {
    try {
      status = fail("close");
    } catch (const std::bad_alloc&) {
      status = Status::failure("out of memory");
    }
  }
  return status;
}

Status FileWriter::completeFile() {
  if (broken_) {
    return Status::failure("an earlier write to " + path_ + " failed; the file is incomplete");
  }
  // Flushing first reports a failure of buffered event data before the header is touched.
  if (std::fflush(file_) != 0) return fail("write to");
  if (header_.firstEventId && header_.firstEventTime && header_.lastEventId &&
      header_.lastEventTime) {
    return Status::success();
  }
  FileHeaderSpec completed = header_;
  // Values given by the caller win: with firstEventId 5 and written events 7 and 9, the header
  // gets 5 and 9. Without events the fields stay empty and are encoded as -1.
  if (!completed.firstEventId) completed.firstEventId = firstEventId_;
  if (!completed.firstEventTime) completed.firstEventTime = firstEventTime_;
  if (!completed.lastEventId) completed.lastEventId = lastEventId_;
  if (!completed.lastEventTime) completed.lastEventTime = lastEventTime_;
  Bytes bytes;
  Status status = encodeFileHeader(completed, bytes);
  if (!status) return status;
  // The header's size is fixed, so rewriting it in place leaves the events behind it intact.
  if (std::fseek(file_, 0, SEEK_SET) != 0) return fail("seek in");
  return writeBytes(bytes);
}

Status FileWriter::writeBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return Status::success();
  // Success means stdio took the bytes; a disk error may surface only at the flush or close.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fail("write to");
  return Status::success();
}

Status FileWriter::fail(const std::string& what) {
  // Set before the message is built, so the flag holds even if that allocation throws.
  broken_ = true;
  return Status::failure("cannot " + what + " " + path_ + ": " + systemError());
}

Status writeEventFile(const std::string& path, const FileHeaderSpec& header,
                      const std::vector<EventSpec>& events) {
  FileWriter writer;
  Status status = writer.open(path, header);
  for (size_t i = 0; status && i < events.size(); ++i) status = writer.writeEvent(events[i]);
  // No file is open if creating it failed; a refused header leaves one open that still needs
  // closing.
  if (!writer.isOpen()) return status;
  const Status closed = writer.close();
  return status ? closed : status;
}

}  // namespace quarvel::writer
