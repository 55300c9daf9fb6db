// On-disk records of a DAQ event file and the limits the reader works with.
// All multi-byte fields are little-endian; records are read field by field
// into these structures without byte swapping.
#ifndef QUARVEL_FORMAT_KOVO_FORMAT_H
#define QUARVEL_FORMAT_KOVO_FORMAT_H

#include <cstdint>

typedef uint16_t UINT16;

// Hardware types, bits 8-10 of a station block's LS_id word.
constexpr int LS_HWNL = 1;  // Dutch
constexpr int LS_HWFR = 2;  // French
constexpr int LS_HWDU = 3;  // German
constexpr int LS_OSPA = 7;  // dummy hardware, blocks without ADC data

constexpr int KOVO_NORMAL_RUN = 1;           // the only run mode the reader supports
constexpr int KOVO_EVENT_HEADER_SIZE = 48;   // offsetof(kovo_event, lsdataptr)
constexpr int KOVO_FILE_HEADER_BYTES = 40;   // the first event begins here
constexpr int KOVO_EVENT_HEADER_BYTES = 44;  // on-disk event header
constexpr int INFO_SIZE_MAX = 65536;         // largest infoSizeShorts and adcShorts
constexpr int LS_MAX_ID = 65536;
constexpr int LS_MAX_DATA_SIZE = 12288;
constexpr int KOVO_MAX_STATIONS = 200;  // station slots of an event

namespace kovo {

// The 40-byte file header.
struct kovo_file_header {
  int32_t length;  // header bytes after this field, 36 in files of this system
  int32_t run_id;
  int32_t run_mode;
  int32_t file_id;
  int32_t first_event_id;
  int32_t first_event_time;
  int32_t last_event_id;
  int32_t last_event_time;
  int32_t additional_info[2];
};

}  // namespace kovo

// A station block in memory: 15 fixed words (the `version` word always
// present), then the info words and the packed ADC data. Blocks lie at word
// boundaries in the reader's buffer, so the record asks for 2-byte alignment
// only and the 32-bit fields are read without assuming 4-byte alignment.
struct __attribute__((packed, aligned(2))) EVENTBODY {
  UINT16 length;  // whole block in 16-bit words, this word included
  UINT16 event_nr;
  UINT16 LS_id;          // bits 0-7 LSID, 8-10 hardware type, 11-15 version
  UINT16 header_length;  // words from this one up to the first ADC word
  uint32_t GPSseconds;
  uint32_t GPSnanoseconds;
  UINT16 trigger_flag;
  UINT16 trigger_pos;
  UINT16 sampling_freq;
  UINT16 channel_mask;
  UINT16 ADC_resolution;
  UINT16 tracelength;
  UINT16 version;            // absent from the file for some hardware
  UINT16 info_ADCbuffer[1];  // info words, then ADC data; extends past the record
};

// Fields of the packed LS_id word.
inline int lsIdStation(UINT16 lsId) { return lsId & 0xFF; }
inline int lsIdHardwareType(UINT16 lsId) { return (lsId >> 8) & 7; }
inline int lsIdHardwareVersion(UINT16 lsId) { return lsId >> 11; }

namespace quarvel::format {

// The largest hardware version the 5 bits of LS_id hold.
constexpr int kMaxHardwareVersion = 31;

// The LS_id word of station `lsid` (0 to 255) with hardware type `hwType`
// (0 to 7) and version `hwVersion` (0 to 31).
constexpr UINT16 lsIdOf(int lsid, int hwType, int hwVersion) {
  return static_cast<UINT16>(lsid | (hwType << 8) | (hwVersion << 11));
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_KOVO_FORMAT_H
