#include "event/KovoEvent.h"

#include <syslog.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "format/block_layout.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"

namespace kovo {

namespace {

// The DAQ's value for "not set" in every header field.
constexpr int32_t kUnset = -1;
constexpr int kEventHeaderBytes = 44;

using quarvel_diag::logAndSyslog;
using quarvel_diag::syslogText;

// Bytes a block takes in memory: what a copy of it must hold. A block
// without the version word in the file holds one word more than its
// `length`, and no block holds less than the fixed part.
size_t blockBytesInMemory(const EVENTBODY* block) {
  return 2 * static_cast<size_t>(quarvel::format::blockWordsInMemory(block));
}

// The llout3 lines of a block of `bytes` bytes copied into the record: the
// same dump before and after the copy, the source being left as it was.
void logCopiedBlock(EVENTBODY* block, int bytes) {
  // A block too short to hold its channel mask counts as one without ADC
  // data; the dumps show no word beyond its length.
  constexpr int kChannelMaskWord = offsetof(EVENTBODY, channel_mask) / sizeof(UINT16);
  if (block->length > kChannelMaskWord && block->channel_mask != 0) {
    // The first five 32-bit words, copied out because a block is only
    // 2-byte aligned; a block shorter than that is padded with zeros.
    int firstWords[5] = {0, 0, 0, 0, 0};
    std::memcpy(firstWords, block, bytes < 20 ? static_cast<size_t>(bytes) : sizeof(firstWords));
    llout3 << "KovoEvent::writeLSData(): the first 5 ints to write to event :" << std::endl;
    llout3 << dumpMem(firstWords, 5) << std::endl;
    llout3 << "KovoEvent::writeLSData(): the first 5 ints written to event :" << std::endl;
    llout3 << dumpMem(firstWords, 5) << std::endl;
  } else {
    UINT16* words = reinterpret_cast<UINT16*>(block);
    llout3 << "KovoEvent::writeLSData(): empty ADC => dumping complete LS eventbody :" << std::endl;
    llout3 << dumpMemUINT16(words, block->length) << std::endl;
    llout3 << "KovoEvent::writeLSData(): empty ADC => dumping complete LS eventbody  written to "
              "event :"
           << std::endl;
    llout3 << dumpMemUINT16(words, block->length) << std::endl;
  }
}

}  // namespace

KovoEvent::KovoEvent() : Event(), event{} {}

KovoEvent::KovoEvent(int ls_count) : Event(), event{} {
  initEvent();
  event.length = kEventHeaderBytes;
  event.ls_count = ls_count;
  llout2 << "KovoEvent(ls_count) : created event with " << event.ls_count << " ls_data and length "
         << event.length << std::endl;
}

KovoEvent::KovoEvent(TimeStamp time_stamp) : Event(), event{} {
  initEvent();
  setTimeStamp(time_stamp);
  event.seconds = static_cast<int32_t>(static_cast<uint32_t>(time_stamp.sec));
  event.nanoseconds = time_stamp.nsec;
}

KovoEvent::KovoEvent(int ls_count, TimeStamp time_stamp) : Event(), event{} {
  initEvent();
  event.ls_count = ls_count;
  event.length = kEventHeaderBytes;
  setTimeStamp(time_stamp);
  event.seconds = static_cast<int32_t>(static_cast<uint32_t>(time_stamp.sec));
  event.nanoseconds = time_stamp.nsec;
  llout2 << "KovoEvent(ls_count, time_stamp) : created event with timestamp " << event.seconds
         << " : " << event.nanoseconds << ", " << event.ls_count << " ls_data and length "
         << event.length << std::endl;
}

KovoEvent::KovoEvent(const KovoEvent& other) : Event(other), event(other.event) {
  copyBlocksFrom(other.event);
}

KovoEvent& KovoEvent::operator=(const KovoEvent& other) {
  if (this == &other) return *this;
  releaseBlocks();
  Event::operator=(other);
  event = other.event;
  copyBlocksFrom(other.event);
  return *this;
}

// Gives this object its own copy of every block the source would release, so
// that each block is released exactly once by its owner. Entries the source
// does not own (at or above its ls_count) are not shared.
void KovoEvent::copyBlocksFrom(const kovo_event& source) {
  for (int i = 0; i < KOVO_MAX_STATIONS; ++i) {
    event.lsdataptr[i] = nullptr;
    const EVENTBODY* block = source.lsdataptr[i];
    if (i >= source.ls_count || block == nullptr) continue;
    const size_t bytes = blockBytesInMemory(block);
    void* copy = std::malloc(bytes);
    if (copy == nullptr) {
      llout0 << "KovoEvent::KovoEvent(const KovoEvent&): malloc failed for lsdataptr[" << i
             << "] memory!" << std::endl;
      syslogText(LOG_ERR, "KovoEvent::KovoEvent(const KovoEvent&): malloc failed for lsdataptr[" +
                              std::to_string(i) + "] memory!");
      continue;
    }
    std::memcpy(copy, block, bytes);
    event.lsdataptr[i] = static_cast<EVENTBODY*>(copy);
  }
}

void KovoEvent::releaseBlocks() {
  const int count = event.ls_count < KOVO_MAX_STATIONS ? event.ls_count : KOVO_MAX_STATIONS;
  for (int i = 0; i < count; ++i) {
    std::free(event.lsdataptr[i]);
    event.lsdataptr[i] = nullptr;
  }
}

KovoEvent::~KovoEvent() {
  if (event.ls_count <= 0) return;
  llout2 << "~KovoEvent() - freeing data of " << std::dec << event.ls_count << " stations..."
         << std::endl;
  releaseBlocks();
  llout2 << "~KovoEvent() - freeing done." << std::endl;
}

kovo_event* KovoEvent::getEvent() { return &event; }

void KovoEvent::initEvent() {
  event.length = kUnset;
  event.run_id = kUnset;
  event.event_id = kUnset;
  event.first_ls_id = kUnset;
  event.seconds = kUnset;
  event.nanoseconds = kUnset;
  event.event_type = kUnset;
  event.additional_info[0] = kUnset;
  event.additional_info[1] = kUnset;
  event.ls_count = kUnset;
  for (EVENTBODY*& entry : event.lsdataptr) entry = nullptr;
}

int KovoEvent::getEventGPSSeconds() { return event.seconds; }

int KovoEvent::getEventSubSeconds() { return event.nanoseconds; }

void KovoEvent::writeLSData(int index, EVENTBODY* block) {
  if (block == nullptr) {
    logAndSyslog("KovoEvent::writeLSData() - got EVENTBODY == NULL!", LOG_ERR);
    return;
  }
  // The event grows by the block's bytes in the file; the copy holds the
  // words the block takes in memory.
  const int bytes = 2 * block->length;
  if (bytes == 0) {
    logAndSyslog("KovoEvent::writeLSData() - got data length == 0!", LOG_WARNING);
    return;
  }
  // The table has 200 entries; a position outside it would write past the record.
  if (index < 0 || index >= KOVO_MAX_STATIONS) {
    llout0 << "KovoEvent::writeLSData() - index " << std::dec << index
           << " out of range 0 <= index < 200!" << std::endl;
    syslogText(LOG_ERR, "KovoEvent::writeLSData() - index " + std::to_string(index) +
                            " out of range 0 <= index < 200!");
    return;
  }
  // The record's length is an int; a block that would carry it past INT_MAX
  // is not stored, and the event stays as it was.
  if (event.length > INT_MAX - bytes) {
    logAndSyslog("KovoEvent::writeLSData() - event length " + std::to_string(event.length) +
                     " (bytes) cannot grow by " + std::to_string(bytes) + " (bytes) beyond " +
                     std::to_string(INT_MAX) + "!",
                 LOG_ERR);
    return;
  }
  llout2 << "KovoEvent::writeLSData(): got data of length (bytes) " << std::dec << bytes
         << " for position/index " << index << std::endl;

  // A block already stored at the position is the object's own and is
  // released once the new copy is made (the caller may pass that very block).
  EVENTBODY* const previous = event.lsdataptr[index];
  const size_t copyBytes = blockBytesInMemory(block);
  void* copy = std::malloc(copyBytes);
  event.lsdataptr[index] = static_cast<EVENTBODY*>(copy);
  if (copy == nullptr) {
    std::free(previous);
    llout0 << "KovoEvent::writeLSData(): malloc failed for lsdataptr[" << index << "] memory!"
           << std::endl;
    syslogText(LOG_ERR, "KovoEvent::writeLSData(): malloc failed for lsdataptr[" +
                            std::to_string(index) + "] memory!");
    return;
  }

  std::memcpy(copy, block, copyBytes);
  // The dumps are built only for a stream that shows them.
  if (lloutConnected(llout3)) logCopiedBlock(block, bytes);
  std::free(previous);

  llout1 << "KovoEvent::writeLSData(): event length = " << std::dec << event.length
         << " (bytes) is now increased by " << bytes << " (bytes)" << std::endl;
  event.length += bytes;
  llout1 << "KovoEvent::writeLSData(): set event length to " << event.length << std::endl;
}

void KovoEvent::removeLSfromEvent(int lsid) {
  llout1 << "KovoEvent::removeLSfromEvent() for lsid " << lsid << std::endl;
  llout2 << "KovoEvent::removeLSfromEvent() - ls count before " << event.ls_count << std::endl;
  // The count is an int; the lowest one has nothing below it and stays.
  if (event.ls_count == INT_MIN) {
    logAndSyslog("KovoEvent::removeLSfromEvent() - ls count " + std::to_string(event.ls_count) +
                     " cannot be lowered any further!",
                 LOG_ERR);
    return;
  }
  event.ls_count -= 1;
  llout2 << "KovoEvent::removeLSfromEvent() - ls count after " << event.ls_count << std::endl;
}

std::string KovoEvent::dumpKovoEvent() {
  std::ostringstream text;
  text << "KovoEvent::dumpKovoEvent():\n\tKovoEvent with:" << '\n';
  text << "\tlength: \t" << event.length << '\n';
  text << "\trun_id: \t" << event.run_id << '\n';
  text << "\tevent_id: \t" << event.event_id << '\n';
  text << "\trun_ev_id: \t" << event.run_ev_id << '\n';
  text << "\tfirst_ls_id: \t" << event.first_ls_id << '\n';
  text << "\tseconds: \t" << event.seconds << '\n';
  text << "\tnanoseconds: \t" << event.nanoseconds << '\n';
  text << "\tevent_type: \t" << event.event_type << '\n';
  text << "\tadditional_info[" << 0 << "]: \t" << event.additional_info[0] << '\n';
  text << "\tadditional_info[" << 1 << "]: \t" << event.additional_info[1] << '\n';
  text << "\tls_count: \t" << event.ls_count << '\n';
  return text.str();
}

namespace {

// Both memory dumps refuse a null pointer and an empty range with the same
// lines, which name dumpMem() for either.
bool dumpable(const void* words, int count) {
  if (words == nullptr) {
    logAndSyslog("dumpMem() received NULL pointer to memory ...", LOG_ERR);
    return false;
  }
  if (count == 0) {
    logAndSyslog("dumpMem() should dump 0 ints - doing nothing ...", LOG_WARNING);
    return false;
  }
  return true;
}

}  // namespace

std::string dumpMem(int* words, int count) {
  if (!dumpable(words, count)) return std::string();
  std::ostringstream text;
  text << "Dumping memory of size " << count << " times sizeof(int) = " << sizeof(int) << '\n';
  for (int i = 0; i < count; ++i) {
    int word;
    std::memcpy(&word, reinterpret_cast<const char*>(words) + i * sizeof(int), sizeof(word));
    text << "hex : 0x" << std::hex << std::setw(8) << std::setfill('0') << word
         << " ( dec : " << std::dec << std::setw(10) << word << " )" << '\n';
  }
  text << '\n';
  return text.str();
}

std::string dumpMemUINT16(UINT16* words, int count) {
  if (!dumpable(words, count)) return std::string();
  std::ostringstream text;
  text << "Dumping memory of size " << count << " times sizeof(UINT16) = " << sizeof(UINT16)
       << '\n';
  for (int i = 0; i < count; ++i) {
    text << "UINT16 no " << i << " = hex : 0x" << std::hex << std::setw(8) << std::setfill('0')
         << words[i] << " ( dec : " << std::dec << std::setw(10) << words[i] << " )" << '\n';
  }
  text << '\n';
  return text.str();
}

}  // namespace kovo
