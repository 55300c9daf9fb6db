// The event header's type word: the event type (its trigger bits) in the
// low half, the event version in the high half.
#ifndef QUARVEL_FORMAT_EVENT_HEADER_H
#define QUARVEL_FORMAT_EVENT_HEADER_H

#include <cstdint>

namespace quarvel::format {

// The word of a header that was never filled in (every field -1): its type
// and version count as 0, so a file cannot state type and version 0xFFFF
// together.
constexpr uint32_t kUnsetTypeWord = 0xFFFFFFFFu;

constexpr unsigned eventTypeOf(uint32_t typeWord) { return typeWord & 0xFFFFu; }
constexpr unsigned eventVersionOf(uint32_t typeWord) { return typeWord >> 16; }

constexpr uint32_t typeWordOf(uint16_t eventType, uint16_t eventVersion) {
  return static_cast<uint32_t>(eventVersion) << 16 | eventType;
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_EVENT_HEADER_H
