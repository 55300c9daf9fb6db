#include "event/record_dumps.h"

#include <syslog.h>

#include <cstddef>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "format/block_layout.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"

namespace kovo {

namespace {

// Words of the in-memory fixed part, the version word included: the first
// info word of a block is word 15.
constexpr int kFixedWords = quarvel::format::kFixedWordsInMemory;
// Words from header_length up to the end of the fixed part.
constexpr int kHeaderFixedWords = quarvel::format::headerLengthFor(true, 0);

using quarvel_diag::logAndSyslog;

// Info words by header_length, negative when it is below the fixed part.
int32_t infoShortsClaimed(const EVENTBODY* block) {
  return static_cast<int32_t>(block->header_length) - kHeaderFixedWords;
}

// Word `index` of info_ADCbuffer, the 16-bit word at byte 30 + 2 x index of
// the block. Callers keep the offset inside the block.
UINT16 bufferWord(const EVENTBODY* block, int index) {
  UINT16 word;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block);
  std::memcpy(&word, bytes + 2 * static_cast<std::ptrdiff_t>(kFixedWords + index), sizeof(word));
  return word;
}

// The fixed-field lines common to both block dumps. The full dump prints
// LS_id in hexadecimal and adds the version line.
void writeFixedFields(std::ostream& text, const EVENTBODY* block, bool full) {
  text << "Dumping LS data eventbody:" << '\n';
  text << "\tLength (dec) \t\t: " << std::dec << block->length << '\n';
  text << "\tevent_nr (dec) \t\t: " << std::dec << block->event_nr << '\n';
  if (full) {
    text << "\tLS_id (dec) \t\t: 0x" << std::hex << block->LS_id << '\n';
  } else {
    text << "\tLS_id (dec) \t\t: " << std::dec << block->LS_id << '\n';
  }
  text << "\theader_length (dec) \t\t: " << std::dec << block->header_length << '\n';
  text << "\tGPSseconds (hex) \t\t: 0x" << std::hex << block->GPSseconds << '\n';
  text << "\tGPSnanoseconds (hex) \t\t: 0x" << std::hex << block->GPSnanoseconds << '\n';
  text << "\ttrigger_flag (hex) \t\t: 0x" << std::hex << block->trigger_flag << '\n';
  text << "\ttrigger_pos (dec) \t\t: " << std::dec << block->trigger_pos << '\n';
  text << "\tsampling_freq (dec) \t\t: " << std::dec << block->sampling_freq << '\n';
  text << "\tchannel_mask (hex) \t\t: 0x" << std::hex << block->channel_mask << '\n';
  text << "\tADC_resolution (dec) \t\t: " << std::dec << block->ADC_resolution << '\n';
  text << "\ttracelength (dec) \t\t: " << std::dec << block->tracelength << '\n';
  if (full) text << "\tversion (dec) \t\t: " << std::dec << block->version << '\n';
}

// One line per word of info_ADCbuffer from `first` to `last` - 1; the index
// in decimal, the word in hexadecimal.
void writeBufferWords(std::ostream& text, const EVENTBODY* block, int first, int last,
                      const char* kind) {
  for (int i = first; i < last; ++i) {
    text << "\tinfo_ADCbuffer[" << std::dec << std::setw(2) << i << "] " << kind
         << " (hex) :\t\t: 0x" << std::hex << bufferWord(block, i) << '\n';
  }
}

}  // namespace

void KovoEvent::dumpKovoEventStructure() {
  // Sizes and offsets in bytes of the DAQ's fixed station record, of
  // kovo_event and of the file header, as the DAQ declares them.
  static const struct {
    const char* label;
    unsigned value;
  } kLines[] = {
      {"Sizeof struct ls_data: ", 32u},
      {"offsetof(length): ", 0u},
      {"offsetof(ls_id): ", 2u},
      {"offsetof(utc_second): ", 8u},
      {"offsetof(utc_nanoseconds): ", 12u},
      {"offsetof(triggerflag): ", 16u},
      {"offsetof(triggerpos): ", 18u},
      {"offsetof(sampl_freq): ", 20u},
      {"offsetof(additional_info): ", 30u},
      {"offsetof(channel_mask): ", 22u},
      {"offsetof(tracelength): ", 26u},
      {"offsetof(data): ", 32u},
      {"Sizeof struct kovo_event: ", 1648u},
      {"Sizeof struct kovo_file header: ", 40u},
  };
  std::cout << "KovoEvent:" << std::endl;
  for (const auto& line : kLines) std::cout << line.label << line.value << std::endl;
}

std::string dumpEventShort(kovo_event* event) {
  if (event == nullptr) {
    logAndSyslog("dumpEventShort() received NULL pointer to kovo_event ...", LOG_ERR);
    return std::string();
  }
  llout3 << "dumpEventShort()" << std::endl;
  std::ostringstream text;
  text << "Dumping kovo_event:" << '\n';
  text << "\tLength (dec) \t\t: " << event->length << '\n';
  text << "\trun_id (dec) \t\t: " << event->run_id << '\n';
  text << "\tevent_id (dec) \t\t: " << event->event_id << '\n';
  text << "\trun_ev_id (dec) \t\t: " << event->run_ev_id << '\n';
  text << "\tfirst_ls_id (dec) \t\t: " << event->first_ls_id << '\n';
  text << "\tseconds (dec) \t\t: " << event->seconds << '\n';
  text << "\tnanoseconds (dec) \t\t: " << event->nanoseconds << '\n';
  text << "\tevent_type (dec) \t\t: " << event->event_type << '\n';
  text << "\tadditional_info[" << 0 << "] (dec) \t\t: " << event->additional_info[0] << '\n';
  text << "\tadditional_info[" << 1 << "] (dec) \t\t: " << event->additional_info[1] << '\n';
  text << "\tls_count (dec) \t\t: " << event->ls_count << '\n';
  text << '\n';
  return text.str();
}

std::string dumpLSDataShort(EVENTBODY* block) {
  if (block == nullptr) {
    logAndSyslog("dumpLSDataShort() received NULL pointer to eventbody ...", LOG_ERR);
    return std::string();
  }
  llout3 << "dumpLSDataShort()" << std::endl;
  std::ostringstream text;
  writeFixedFields(text, block, false);
  const int32_t infoShorts = infoShortsClaimed(block);
  const int32_t infoBytes = 2 * infoShorts;
  const int32_t adcShorts = static_cast<int32_t>(block->length) - kFixedWords - infoShorts;
  llout2 << "dumpLSDataShort() - calculated infoSize " << infoBytes << " bytes = " << infoShorts
         << " shorts with additional info before ADC buffer of " << adcShorts << " shorts"
         << std::endl;
  text << '\n';
  return text.str();
}

std::string dumpLSData(EVENTBODY* block) {
  if (block == nullptr) {
    logAndSyslog("dumpLSData() received NULL pointer to eventbody ...", LOG_ERR);
    return std::string();
  }
  llout3 << "dumpLSData()" << std::endl;
  std::ostringstream text;
  writeFixedFields(text, block, true);

  const int32_t length = block->length;
  const int32_t infoShorts = infoShortsClaimed(block);
  const int32_t infoBytes = 2 * infoShorts;
  const int32_t adcShorts = block->channel_mask != 0 ? length - kFixedWords - infoShorts : 0;
  llout2 << "dumpLSData() - length: " << std::dec << length
         << ", (offsetof(EVENTBODY, info_ADCbuffer)/sizeof(UINT16)): "
         << offsetof(EVENTBODY, info_ADCbuffer) / sizeof(UINT16)
         << ", infoSizeShorts: " << infoShorts << std::endl;
  llout1 << "dumpLSData() - calculated infoSize " << infoBytes << " bytes = " << infoShorts
         << " shorts with additional info before ADC buffer of " << adcShorts << " shorts"
         << std::endl;

  // The block holds the words it takes in memory, at least the fixed part;
  // info words beyond them are not read.
  const int32_t wordsAfterFixed = quarvel::format::blockWordsInMemory(block) - kFixedWords;
  const int32_t infoShown = infoShorts < wordsAfterFixed ? infoShorts : wordsAfterFixed;
  writeBufferWords(text, block, 0, infoShown, "info");
  if (infoShorts > wordsAfterFixed) {
    text << "dumpLSData() - header_length " << std::dec << block->header_length << " claims "
         << infoShorts << " info shorts but length " << length << " leaves only " << wordsAfterFixed
         << " => info dump truncated" << '\n';
  }

  // With adcShorts derived from length, the last ADC word is word length - 1
  // of the block; a header_length beyond the block makes adcShorts negative.
  const int32_t half = adcShorts / 2;
  if (half <= 0 || block->channel_mask == 0) {
    text << "dumpLSData() - EVENTBODY contains no ADC values" << '\n';
  } else {
    const int32_t n = half < 5 ? half : 5;
    text << "dumpLSData() - first " << n << " adc values:" << '\n';
    writeBufferWords(text, block, infoShorts, infoShorts + n, "ADC");
    llout2 << "..." << std::endl;
    text << "dumpLSData() - last " << n << " adc values:" << '\n';
    writeBufferWords(text, block, infoShorts + adcShorts - n, infoShorts + adcShorts, "ADC");
  }
  text << '\n';
  return text.str();
}

}  // namespace kovo
