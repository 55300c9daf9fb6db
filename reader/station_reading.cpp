// Reading the station blocks of the current event into one buffer in the
// common in-memory layout (15 fixed words with the version word, then the
// info block, then the ADC data).
#include "reader/station_reading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"

namespace {

constexpr long kFixedWords = quarvel::format::kFixedWordsInMemory;
// The largest buffer an event of `lsCount` blocks can need: blocks of at most
// 65535 words each, twice over for the in-memory layout. A larger event
// length cannot describe real data and is not allowed to size the allocation.
long maxEventBufferBytes(int lsCount) {
  return 2L * (KOVO_EVENT_HEADER_BYTES + std::max(lsCount, 0) * 2L * 65535);
}

const char* const kAbort = ". Returning false = abort reading data!!!";

// Numbers on standard error go in as decimal text: the base the program
// keeps on std::cerr is neither relied on nor changed.
using quarvel_diag::decimal;
using quarvel_diag::ErrorLine;
using quarvel_diag::errorThenLog;
using quarvel_diag::LogLine;
using quarvel_diag::logThenError;

// Every line of the block reading speaks for readKovoEventData().
constexpr quarvel_diag::Origin kReadData("readKovoEventData");
const std::string kReadDataPrefix = quarvel_diag::prefix(kReadData);
// Some of its lines always had other separators.
const std::string kReadDataColonPrefix = quarvel_diag::prefix({"readKovoEventData", "() : "});
const std::string kReadDataDashPrefix = quarvel_diag::prefix({"readKovoEventData", " - "});
const quarvel_internal::ReadContext kStationRead{kReadData,
                                                 "error reading station data from file "};
const quarvel_internal::ReadContext kInfoRead{kReadData, "error reading info from file "};

// Where the next block goes and how much room the buffer has.
struct BlockWriter {
  UINT16* next;
  UINT16* end;

  bool fits(long words) const { return words >= 0 && words <= end - next; }
};

void reportBlockDoesNotFit(int index, long bufferBytes) {
  const kovo::kovo_event& event = *actEvent.getEvent();
  ErrorLine(kReadData) << "station data of ls at index " << index << " do not fit into the "
                       << bufferBytes << " bytes reserved for event number " << event.event_id
                       << " of length " << event.length << " (bytes)" << kAbort;
}

// Moves the write position `advance` words past a block of which the file
// filled the first `written` words. Whatever reads a block later trusts its
// in-memory size (blockWordsInMemory()), so those words must lie inside the
// buffer and hold defined values: a block that claims more room than is left
// refuses the event, and words the file did not fill are zeroed.
bool finishBlock(BlockWriter* writer, long written, long advance, const EVENTBODY* block, int index,
                 long bufferBytes) {
  const long reach =
      std::max({written, advance, static_cast<long>(quarvel::format::blockWordsInMemory(block))});
  if (!writer->fits(reach)) {
    reportBlockDoesNotFit(index, bufferBytes);
    return false;
  }
  if (reach > written) std::fill(writer->next + written, writer->next + reach, UINT16{0});
  writer->next += advance;
  return true;
}

// Writes a size error to llout1 and to standard error, two lines each.
void reportSizeError(const char* what, long bytes, long shorts, const char* shortsName) {
  const std::string size = kReadDataPrefix + "error calculating " + what + " " + decimal(bytes) +
                           " bytes = " + decimal(shorts) + " shorts!!!";
  const std::string limit =
      std::string("          ") + shortsName +
      " should be >= 0 and < INFO_SIZE_MAX = 65536. Returning false = abort reading data!!!";
  logThenError(llout1, {size, limit});
}

// Reads the fixed field of type Field at `offset` of the block and logs
// "{label}{value}" to `stream`; counts the field read.
template <typename Field>
bool readFixedLogged(EVENTBODY* block, size_t offset, int* count, std::ostream& stream,
                     const char* label) {
  unsigned char* field = reinterpret_cast<unsigned char*>(block) + offset;
  if (!quarvel_internal::readLoggedField<Field>(field, kStationRead, stream, label)) return false;
  ++*count;
  return true;
}

#define QUARVEL_FIELD(name) \
  readFixedLogged<decltype(EVENTBODY::name)>(block, offsetof(EVENTBODY, name), count

bool readFixedFields(EVENTBODY* block, int* count) {
  return QUARVEL_FIELD(length), llout1, "station has length :") &&
         QUARVEL_FIELD(event_nr), llout2, "event_nr :") &&
         QUARVEL_FIELD(LS_id), llout2, "LS_id :") &&
         QUARVEL_FIELD(header_length), llout1, "header_length :") &&
         QUARVEL_FIELD(GPSseconds), llout2, "GPSseconds :") &&
         QUARVEL_FIELD(GPSnanoseconds), llout2, "GPSnanoseconds :") &&
         QUARVEL_FIELD(trigger_flag), llout2, "trigger_flag :") &&
         QUARVEL_FIELD(trigger_pos), llout2, "trigger_pos :") &&
         QUARVEL_FIELD(sampling_freq), llout2, "sampling_freq :") &&
         QUARVEL_FIELD(channel_mask), llout2, "channel_mask :") &&
         QUARVEL_FIELD(ADC_resolution), llout2, "ADC_resolution :") &&
         QUARVEL_FIELD(tracelength), llout2, "tracelength :");
}

#undef QUARVEL_FIELD

std::string hardwareLine(int hwType, const char* name, int headerLength, const char* tail) {
  return kReadDataColonPrefix + "Hardwaretype is " + decimal(hwType) + " (" + name +
         ") and eventbody header length = " + decimal(headerLength) + tail;
}

// A hardware line for the log stream alone.
void logHardwareLine(std::ostream& stream, int hwType, const char* name, int headerLength,
                     const char* tail) {
  stream << std::dec;
  if (lloutConnected(stream)) stream << hardwareLine(hwType, name, headerLength, tail) << std::endl;
}

// Decides whether the block carries the version word and reads it if so,
// with the messages of each case. False when the version word cannot be read.
bool readVersionWord(EVENTBODY* block, int* count) {
  const int hwType = lsIdHardwareType(block->LS_id);
  const int headerLength = block->header_length;
  const bool special = quarvel::format::isSpecialGermanBlock(block);
  const bool hasVersion = quarvel::format::blockHasVersionWord(block);
  const char* const assuming = ", assuming version field in eventbody";
  const char* const noIdea =
      ", no idea about version field in eventbody!?!?!? Maybe old data => assuming none, set "
      "version = 0";

  block->version = 0;
  if (hasVersion) {
    unsigned char* version = reinterpret_cast<unsigned char*>(block) + offsetof(EVENTBODY, version);
    if (!quarvel_internal::readField(version, sizeof(UINT16), kStationRead)) return false;
    ++*count;
    actEventbodyHasVersion = true;
  }

  if (special) {
    logThenError(llout1, kReadDataDashPrefix +
                             "German station 22 of HARDWAREVERSION = 1 (running probably test "
                             "software) sent EVENTBODY-length = 16 UINT16, with empty "
                             "info_ADCbuffer but has a version: " +
                             decimal(block->version));
  } else if (hwType == LS_HWDU) {
    if (hasVersion) {
      logHardwareLine(llout2, hwType, "german", headerLength, assuming);
    } else {
      errorThenLog(hardwareLine(hwType, "german", headerLength, noIdea), llout1);
    }
  } else if (hwType == LS_HWNL) {
    if (hasVersion) {
      logHardwareLine(llout2, hwType, "dutch", headerLength, assuming);
    } else {
      errorThenLog(hardwareLine(hwType, "dutch", headerLength, noIdea), llout1);
    }
  } else if (hwType == LS_HWFR) {
    logHardwareLine(llout2, hwType, "french", headerLength, assuming);
  } else if (hwType == LS_OSPA) {
    logHardwareLine(llout2, hwType, "ospa", headerLength, assuming);
  } else {
    const char* const unknown =
        ", no idea about type or version field in eventbody!?!?!? What data are these???";
    errorThenLog(hardwareLine(hwType, "unknown", headerLength, unknown), llout0);
  }
  if (hasVersion && lloutConnected(llout2)) {
    llout2 << "version :" << std::dec << block->version << std::endl;
  }
  return true;
}

void dumpInfoWords(const EVENTBODY* block, long infoShorts) {
  // Formatting every word is pointless when the stream goes nowhere.
  if (!lloutConnected(llout2)) return;
  llout2 << kReadDataPrefix << "Dumping " << std::dec << infoShorts
         << " shorts in info : " << std::endl;
  for (long j = 0; j < infoShorts; ++j) {
    llout2 << "\tinfo_ADCbuffer[" << std::dec << std::setw(2) << j << "] info (hex) :\t\t: 0x"
           << std::hex << block->info_ADCbuffer[j] << std::endl;
  }
}

// Reads block `index` into the writer's position. False on any failure.
bool readBlock(int index, BlockWriter* writer, long bufferBytes, int* count) {
  actEventbodyHasVersion = false;
  if (!writer->fits(kFixedWords)) {
    reportBlockDoesNotFit(index, bufferBytes);
    return false;
  }
  EVENTBODY* block = reinterpret_cast<EVENTBODY*>(writer->next);
  evbodyp[index] = block;
  // Every number these lines write is decimal: a stream that shows none of
  // them is left in decimal all the same.
  const bool lines1 = lloutConnected(llout1);
  const bool lines2 = lloutConnected(llout2);
  llout2 << std::dec;
  if (lines2) {
    llout2 << kReadDataPrefix << "Reading event body of ls at index " << std::dec << index
           << " of size (offsetof(EVENTBODY, info_ADCbuffer)) 30 : " << std::endl;
    llout2 << kReadDataPrefix << "Read event body element by element into struct ..." << std::endl;
  }
  if (!readFixedFields(block, count)) return false;
  if (lines2) llout2 << kReadDataColonPrefix << "USE_EVENTBODY_VERSION is set!" << std::endl;
  if (!readVersionWord(block, count)) return false;

  const int lsid = lsIdStation(block->LS_id);
  if (lines2) {
    llout2 << kReadDataPrefix << "read " << std::dec << *count
           << " elements from file after EVENTBODY" << std::endl;
    llout2 << kReadDataPrefix << "evbody->length : " << block->length
           << " evbody->header_length : " << block->header_length
           << " LSID/HWTYPE/HWVERSION : " << lsid << "/" << lsIdHardwareType(block->LS_id) << "/"
           << lsIdHardwareVersion(block->LS_id) << std::endl;
    llout2 << kReadDataPrefix
           << (actEventbodyHasVersion ? "evbody has a version field"
                                      : "evbody has no version field")
           << std::endl;
  }

  if (quarvel::format::isSpecialGermanBlock(block)) {
    UINT16 dummy = 0;
    if (!quarvel_internal::readField(&dummy, sizeof(dummy), kStationRead)) return false;
    logThenError(llout1, kReadDataDashPrefix +
                             "German station 22 of HARDWAREVERSION = 1 (running probably test "
                             "software) sent EVENTBODY-length = 16 UINT16 => bug workaround: "
                             "read dummy UINT16: " +
                             decimal(dummy));
    // The dummy word is not kept; the block's sixteenth word reads 0.
    return finishBlock(writer, kFixedWords, block->length, block, index, bufferBytes);
  }

  const long infoShorts = quarvel::format::infoWordsOf(block);
  const long infoSize = 2 * infoShorts;
  llout1 << std::dec;
  if (lines1) {
    llout1 << "evbHeadLength * sizeof(UINT16)      = " << 2 * block->header_length << std::endl;
    llout1 << "offsetof(EVENTBODY, header_length)  = " << offsetof(EVENTBODY, header_length)
           << std::endl;
    llout1 << "offsetof(EVENTBODY, info_ADCbuffer) = " << offsetof(EVENTBODY, info_ADCbuffer)
           << std::endl;
    llout1 << kReadDataPrefix << "calculated infoSize " << infoSize << " bytes = " << infoShorts
           << " shorts with additional info before ADC buffer" << std::endl;
  }
  if (infoShorts < 0 || infoShorts > INFO_SIZE_MAX) {
    reportSizeError("infoSize", infoSize, infoShorts, "infoSizeShorts");
    return false;
  }
  if (lines1) {
    llout1 << kReadDataPrefix << "Reading infoSize " << infoSize << " bytes" << std::endl;
  }
  if (infoSize > 0) {
    if (!writer->fits(kFixedWords + infoShorts)) {
      reportBlockDoesNotFit(index, bufferBytes);
      return false;
    }
    if (!quarvel_internal::readField(block->info_ADCbuffer, static_cast<size_t>(infoSize),
                                     kInfoRead)) {
      return false;
    }
    ++*count;
    dumpInfoWords(block, infoShorts);
  }

  long adcShorts = 0;
  if (block->channel_mask == 0) {
    if (lines2) {
      llout2 << kReadDataPrefix << "channel mask == 0, => no data, set adcSize = 0" << std::endl;
    }
  } else {
    const long adcSize = quarvel::format::adcBytesOf(block);
    adcShorts = adcSize / 2;
    if (lines2) {
      llout2 << kReadDataPrefix << "Reading ADC values of LS " << std::dec << lsid << " of size "
             << adcSize << " (bytes), evbody->length = " << block->length
             << " (shorts) and header length " << block->header_length << " (shorts)" << std::endl;
      llout2 << kReadDataPrefix << "Reading " << adcShorts << " shorts of ADC values" << std::endl;
    }
    if (adcShorts < 0 || adcShorts > INFO_SIZE_MAX) {
      reportSizeError("adcSize", adcSize, adcShorts, "adcShorts");
      return false;
    }
    if (adcSize > 0) {
      if (!writer->fits(kFixedWords + infoShorts + adcShorts)) {
        reportBlockDoesNotFit(index, bufferBytes);
        return false;
      }
      UINT16* adc = block->info_ADCbuffer + infoShorts;
      if (!quarvel_internal::readField(adc, static_cast<size_t>(adcSize), kStationRead)) {
        return false;
      }
      ++*count;
    }
  }
  if (lines2) {
    llout2 << kReadDataPrefix << "read " << std::dec << *count
           << " elements from file after reading adc data" << std::endl;
  }

  const long written = kFixedWords + infoShorts + adcShorts;
  const long advance = infoShorts + adcShorts != 0
                           ? written
                           : std::max(kFixedWords, static_cast<long>(block->length));
  if (!finishBlock(writer, written, advance, block, index, bufferBytes)) return false;
  LogLine(llout3, quarvel_diag::kUnnamedOrigin)
      << "40 UINT16 values before and after this address:";
  return true;
}

}  // namespace

void freeEvbody() {
  LogLine(llout2, {"freeEvbody", "() "});
  quarvel_internal::releaseEvbody();
}

bool readKovoEventData() {
  actEventDataRead = false;
  const kovo::kovo_event& event = *actEvent.getEvent();
  const int lsCount = event.ls_count;
  const long size = 2L * event.length;
  // Its numbers are decimal; a disconnected llout2 is left so as well.
  const bool lines2 = lloutConnected(llout2);
  llout2 << std::dec;
  if (lines2) {
    llout2 << kReadDataPrefix << "There are data of " << std::dec << lsCount
           << " local stations in event number " << event.event_id << " of size " << size
           << " (bytes) : " << std::endl;
  }
  freeEvbody();
  if (!quarvel_internal::eventFileIsOpen(kReadData)) return false;

  if (lsCount > KOVO_MAX_STATIONS) {
    ErrorLine(kReadData) << "event number " << event.event_id << " declares " << lsCount
                         << " local stations, more than the " << KOVO_MAX_STATIONS << " supported"
                         << kAbort;
    return false;
  }
  if (size < 0) {
    ErrorLine(kReadData) << "event number " << event.event_id << " has a negative length of "
                         << event.length << " bytes" << kAbort;
    return false;
  }
  const long reserved = std::min(size, maxEventBufferBytes(lsCount));
  // At least one byte, so that an empty event still gets a buffer of its own.
  evbody = static_cast<UINT16*>(std::malloc(reserved > 0 ? static_cast<size_t>(reserved) : 1));
  if (evbody == nullptr) {
    ErrorLine(kReadData) << "malloc failed for " << size << " bytes of data for kovo event ";
    return false;
  }
  if (lines2) {
    llout2 << kReadDataPrefix << "allocated " << size << " bytes for the eventbodies in this event"
           << std::endl;
  }

  BlockWriter writer{evbody, evbody + reserved / 2};
  int count = 0;
  for (int i = 0; i < lsCount; ++i) {
    if (!readBlock(i, &writer, size, &count)) return false;
  }
  actEventbodyIndex = 0;
  firstEventbody = true;
  actEventbodyP = evbodyp[0];
  actEventDataRead = true;
  return true;
}
