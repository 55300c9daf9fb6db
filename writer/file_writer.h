// Writes an event file: the file header, then events appended one by one.
// Each event is encoded completely before a byte of it is written, so a
// refused event leaves the file as it was. Failures come back as a Status
// with a message; nothing throws.
#ifndef QUARVEL_WRITER_FILE_WRITER_H
#define QUARVEL_WRITER_FILE_WRITER_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "writer/specs.h"
#include "writer/status.h"

namespace quarvel::writer {

class FileWriter {
 public:
  FileWriter() = default;
  // Closes a file still open; its close status is lost, call close() to see it.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;

  // Creates (or replaces) `path` and writes the file header. Fails when a file
  // is already open here or `path` cannot be written.
  Status open(const std::string& path, const FileHeaderSpec& header = {});
  // Appends one event. After a failed write the file is not written any more.
  Status writeEvent(const EventSpec& event);
  // Completes the header's event fields that were left without a value from
  // the events written, and closes the file.
  Status close();

  bool isOpen() const { return file_ != nullptr; }
  // Events appended since open().
  int eventsWritten() const { return eventsWritten_; }
  const std::string& path() const { return path_; }

 private:
  // Writes what is still buffered and the completed header.
  Status completeFile();
  Status writeBytes(const std::vector<uint8_t>& bytes);
  Status fail(const std::string& what);

  std::FILE* file_ = nullptr;
  std::string path_;
  FileHeaderSpec header_;
  int eventsWritten_ = 0;
  bool broken_ = false;  // a write failed; the file's content is incomplete
  std::optional<int32_t> firstEventId_, firstEventTime_, lastEventId_, lastEventTime_;
};

// Writes a whole file: `header`, then `events`.
Status writeEventFile(const std::string& path, const FileHeaderSpec& header,
                      const std::vector<EventSpec>& events);

}  // namespace quarvel::writer

#endif  // QUARVEL_WRITER_FILE_WRITER_H
