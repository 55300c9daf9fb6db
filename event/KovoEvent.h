// The in-memory event of the DAQ: the event-header fields followed by a table
// of 200 station-block pointers whose blocks the object owns.
#ifndef QUARVEL_EVENT_KOVOEVENT_H
#define QUARVEL_EVENT_KOVOEVENT_H

#include <cstdint>
#include <string>

#include "event/Event.h"
#include "format/kovo_format.h"
#include "logging/export.h"

namespace kovo {

// Header fields in the order and widths of the 44-byte on-disk event header,
// then the station table.
struct kovo_event {
  int32_t length;  // whole event in bytes: 44 + 2 x length of every block
  int32_t run_id;
  int32_t event_id;
  int32_t run_ev_id;
  int32_t first_ls_id;
  int32_t seconds;
  int32_t nanoseconds;
  int32_t event_type;  // event type in the low half, event version in the high half
  int32_t additional_info[2];
  int32_t ls_count;
  EVENTBODY* lsdataptr[KOVO_MAX_STATIONS];  // owned copies, or null
};

class QUARVEL_API KovoEvent : public Event {
 public:
  // Zeroes the record: no stations, every table entry null.
  KovoEvent();
  // An empty event prepared for `ls_count` blocks: length 44, other fields -1.
  explicit KovoEvent(int ls_count);
  // An event with a time stamp; length and ls_count stay -1.
  explicit KovoEvent(TimeStamp time_stamp);
  KovoEvent(int ls_count, TimeStamp time_stamp);
  // Copies take their own copies of the owned blocks.
  KovoEvent(const KovoEvent& other);
  KovoEvent& operator=(const KovoEvent& other);
  // Releases the blocks at positions 0 to ls_count - 1.
  ~KovoEvent() override;

  // The record; never null, valid for the object's lifetime.
  kovo_event* getEvent();
  // Sets the header fields to -1 and empties the table without releasing blocks.
  void initEvent();
  // `seconds` as stored, without time-scale conversion.
  int getEventGPSSeconds();
  // `nanoseconds` as stored.
  int getEventSubSeconds();
  // Stores a copy of `block` at table position `index` (0 to 199), releasing
  // the block stored there before, and adds its size to `length`.
  void writeLSData(int index, EVENTBODY* block);
  // Lowers ls_count by one; `lsid` is only logged.
  void removeLSfromEvent(int lsid);
  // The header fields as text.
  std::string dumpKovoEvent();
  // Fixed layout numbers of the DAQ records to standard output.
  void dumpKovoEventStructure();

 private:
  void copyBlocksFrom(const kovo_event& source);
  void releaseBlocks();

  kovo_event event;
};

// `count` 32-bit words as text; empty on a null pointer or a count of 0.
QUARVEL_API std::string dumpMem(int* words, int count);
// `count` 16-bit words as text; empty on a null pointer or a count of 0.
QUARVEL_API std::string dumpMemUINT16(UINT16* words, int count);

}  // namespace kovo

#endif  // QUARVEL_EVENT_KOVOEVENT_H
