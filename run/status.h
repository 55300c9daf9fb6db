// The result of a run-object operation: a code, and for every failure one
// line naming the file and, where there is one, the event and its byte
// offset. Run objects never throw; every failure comes back as a Status.
#ifndef QUARVEL_RUN_STATUS_H
#define QUARVEL_RUN_STATUS_H

#include <cstdint>
#include <string>

namespace quarvel {

enum class RunCode {
  kOk = 0,
  kEnd,            // no further event: the end of the file, or of the byte range, was reached
  kTruncated,      // the file ends inside the file header or inside the last event
  kDamaged,        // an event that is not readable; message and offset say where and why
  kNotRegular,     // the input is a directory, FIFO, device or socket
  kCannotOpen,     // the file cannot be opened or examined; the message has the system's reason
  kReadError,      // reading the file failed; the message has the system's reason
  kNotOpen,        // no run is open
  kNoSuchChannel,  // the channel is not present in the block (or not 1 to 4)
  kNoSamples,      // the block's hardware has no samples, or its ADC data hold too few
  kBufferTooSmall  // the caller's buffer cannot take the samples
};

class Status {
 public:
  Status() = default;  // success
  Status(RunCode code, std::string message, uint64_t offset = 0)
      : code_(code), offset_(offset), message_(std::move(message)) {}

  bool ok() const { return code_ == RunCode::kOk; }
  explicit operator bool() const { return ok(); }
  RunCode code() const { return code_; }
  // The byte offset in the file the status is about (an event's first byte,
  // the place of the damage); 0 when there is none.
  uint64_t offset() const { return offset_; }
  // One line without a newline, e.g. "run.f0001: event at byte 1234 is
  // damaged: block 2 has length 0 words, fewer than its 14 fixed words";
  // empty on success.
  const std::string& message() const { return message_; }

 private:
  RunCode code_ = RunCode::kOk;
  uint64_t offset_ = 0;
  std::string message_;
};

}  // namespace quarvel

#endif  // QUARVEL_RUN_STATUS_H
