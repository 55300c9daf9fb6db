// Checks the length relations of the current event and reports what it
// finds on the log streams.
#include "reader/consistency.h"

#include <cstdint>
#include <iostream>

#include "format/block_layout.h"
#include "format/hardware_types.h"
#include "format/kovo_format.h"
#include "logging/llog.h"
#include "reader/event_reading.h"
#include "reader/reader_state.h"
#include "reader/record_rules_internal.h"
#include "reader/station_fields.h"
#include "reader/station_select.h"

namespace {

// Kept for callers that switch the check; nothing reads it.
bool doConsistencyCheck = false;

// Sizes of the DAQ's records on its 64-bit platform, as the DAQ reports
// them; they are not this library's own layouts.
struct RecordSize {
  const char* name;
  int bytes;
};
constexpr RecordSize kDaqRecordSizes[] = {
    {"sizeof(ls_data_unused)", 40},
    {"sizeof(ls_data)", 32},
    {"sizeof(ls_data_msg)", 40},
    {"sizeof(kovo_event)", 1648},
    {"offsetof(kovo_event, lsdataptr)", 48},
    {"sizeof(kovo_file_header)", 40},
    {"sizeof(t3_event_request_list_msg)", 32},
    {"sizeof(t3_event_request_list)", 16},
    {"sizeof(AMSG)", 4},
    {"sizeof(T3BODY)", 2},
};

// Position of header_length within a block, and the bytes before it.
constexpr int kHeaderLengthOffset = 2 * quarvel::format::kWordsBeforeHeaderLength;

void writeSizeReport() {
  llout1 << "checkConsistency KOVO_EVENT_HEADER_SIZE: " << std::dec << KOVO_EVENT_HEADER_SIZE
         << std::endl;
  llout1 << "\t: LS_MAX_ID: " << std::dec << LS_MAX_ID << std::endl;
  // The DAQ keeps this limit as a floating-point value.
  llout1 << "\t: LS_MAX_DATA_SIZE: " << std::dec << static_cast<double>(LS_MAX_DATA_SIZE)
         << std::endl;
  for (const RecordSize& record : kDaqRecordSizes) {
    llout1 << "\t: " << record.name << ": " << std::dec << record.bytes << std::endl;
  }
}

// A finding that replaces the whole error text.
void replaceAndReport(std::string* errorText, const std::string& message) {
  *errorText = message + "\n";
  llout1 << *errorText << std::endl;
}

}  // namespace

void switchConsistencyCheck(bool on) {
  doConsistencyCheck = on;
  llout0 << "switchConsistencyCheck - switched consistency check " << (on ? "on" : "off")
         << std::endl;
}

void checkConsistency() {
  writeSizeReport();

  std::string errorText;
  // 64-bit sums: channel count x tracelength x resolution of 16-bit fields
  // exceeds 32 bits for large fields, and the event may hold 200 blocks.
  int64_t sum = 0;
  getKovoEventFirstLsData();
  for (int i = 0; i < getKovoEventLsCount(); ++i) {
    const int type = getKovoEvbHardwareType();
    if (!quarvel::format::isKnownHardwareType(type)) {
      errorText += quarvel_internal::unknownHardwareFinding(type) + "\n";
      consistencyFailure(errorText);
    }

    const int headerLength = getKovoEvbHeaderLength();
    const int headerBytes = 2 * headerLength + kHeaderLengthOffset;
    llout1 << "checkConsistency ls eventbody + add. info of station at index " << std::dec << i
           << " has length: " << headerBytes << ", header_length: " << headerLength
           << ", offsetof(...header_length): " << kHeaderLengthOffset << std::endl;

    const int channels = getKovoEvbChannelPresentCount();
    const int tracelength = getKovoEvbTracelength();
    const int resolution = getKovoEvbADCresolution();
    const int64_t adcBytes =
        quarvel_internal::consistentAdcBytes(channels, tracelength, resolution);
    const int64_t blockBytes = headerBytes + adcBytes;
    llout1 << "checkConsistency ls data of station at index " << std::dec << i
           << " have total length " << blockBytes << " channels present: " << channels
           << ", tracelength: " << tracelength << ", resolution: " << resolution << std::endl;
    sum += blockBytes;

    const int length = getKovoEvbLength();
    const int64_t expected = quarvel_internal::expectedHeaderLength(length, adcBytes);
    llout1 << "checkConsistency check header length 2:  EVENTBODY length " << std::dec << length
           << ", EVENTBODY header_length " << headerLength
           << ", offsetof(EVENTBODY, header_length): " << kHeaderLengthOffset
           << ", calculated head length: " << expected << std::endl;
    if (expected != getKovoEvbHeaderLength()) {
      replaceAndReport(&errorText, quarvel_internal::headerLengthFinding(headerLength, expected));
    }

    if (getKovoEventNextLsData() == nullptr) break;
  }

  const int64_t calculated = sum + KOVO_EVENT_HEADER_BYTES;
  const int given = getKovoEventLength();
  llout1 << "checkConsistency calculated event length: " << std::dec << calculated
         << ", given event length: " << given << std::endl;
  if (calculated != given) {
    replaceAndReport(&errorText, quarvel_internal::eventLengthFinding(given, calculated));
  }
}

void consistencyFailure(std::string text) {
  llout0 << "consistencyFailure - Consistency failure in data file " << fullFileName << " : "
         << std::endl;
  llout0 << text << std::endl;
  llout0 << "consistencyFailure - exiting!" << std::endl;
}
