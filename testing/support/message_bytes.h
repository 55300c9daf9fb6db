// A DAQ message held in exactly the bytes it is given, so that a read beyond
// them is a read beyond the allocation.
#ifndef QUARVEL_TESTING_SUPPORT_MESSAGE_BYTES_H
#define QUARVEL_TESTING_SUPPORT_MESSAGE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/quarvel.h"

namespace testsupport {

class MessageBytes {
 public:
  // Appends a little-endian word.
  MessageBytes& put16(uint16_t word) {
    bytes_.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(word >> 8));
    return *this;
  }
  MessageBytes& put8(uint8_t byte) {
    bytes_.push_back(byte);
    return *this;
  }
  AMSG* amsg() { return reinterpret_cast<AMSG*>(bytes_.data()); }
  // The body of a T2 message, behind the length and tag words.
  T2BODY* t2Body() { return reinterpret_cast<T2BODY*>(bytes_.data() + 4); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_MESSAGE_BYTES_H
