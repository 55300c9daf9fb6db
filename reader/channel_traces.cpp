// Unpacking the channel traces of the selected station block. German and
// Dutch samples are 12 bits wide and packed. While the per-sample lines are
// shown, a call unpacks the samples of all present channels into a temporary
// array, one line each, and copies out the one channel asked for; otherwise
// it unpacks that channel alone, straight into the result. French samples are
// whole words and handed out in place.
#include "reader/channel_traces.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "format/hardware_types.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/station_fields.h"
#include "reader/trace_decoding_internal.h"

namespace {

const char* const kFunction = "getKovoEvbChannelXData() - ";

bool freeChannelDataReminderWritten = false;

// What the unpacking needs to know about the selected block's ADC data.
struct AdcData {
  const UINT16* words;  // first ADC word
  long bytes;           // adcSize
  long tracelength;     // samples per channel
  long channelIndex;    // position of the channel among the present ones
};

// The 0-based position of channel n among the present channels.
long channelIndexOf(int n) {
  long index = -1;
  for (int x = 1; x <= n; ++x) {
    if (getKovoEvbChannelXPresent(x)) ++index;
  }
  return index;
}

// Whether the `available` samples of the ADC data hold the whole trace of
// the channel; otherwise says why not on standard error.
bool traceFits(int n, const AdcData& adc, long available) {
  if (adc.tracelength <= 0) {
    quarvel_diag::ErrorLine() << kFunction << "tracelength is " << adc.tracelength
                              << ", no samples for channel " << n << ", returning NULL";
    return false;
  }
  const long first = adc.channelIndex * adc.tracelength;
  if (first + adc.tracelength > available) {
    quarvel_diag::ErrorLine() << kFunction << "ADC data of " << adc.bytes << " bytes hold "
                              << available << " samples, too few for samples " << first << " to "
                              << first + adc.tracelength - 1 << " of channel " << n
                              << ", returning NULL";
    return false;
  }
  return true;
}

void dumpAdcStart(const AdcData& adc, bool withWords) {
  if (!lloutConnected(llout3)) {
    // The lines of a disconnected stream leave hexadecimal output, blank fill
    // and the width of the last byte (never consumed) behind.
    if (adc.bytes > 0) llout3 << std::hex << std::setfill(' ') << std::setw(2);
    return;
  }
  if (withWords) {
    for (long i = 0; i < 10 && i < adc.bytes / 2; ++i) {
      llout3 << "Int " << std::dec << i << " of data as hex: 0x" << std::hex << std::setfill('0')
             << std::setw(8) << adc.words[i] << std::setfill(' ') << std::endl;
    }
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(adc.words);
  for (long j = 0; j < 20 && j < adc.bytes; ++j) {
    llout3 << "Char " << std::dec << j << " of data as hex: 0x" << std::hex << std::setfill('0')
           << std::setw(2) << static_cast<unsigned>(bytes[j]) << std::setfill(' ') << std::endl;
  }
}

using quarvel_internal::dutchSample;
using quarvel_internal::unpackGermanGroup;

// German, all `count` samples with a line each on llout2: 4 samples in every
// 3 words, each 12-bit two's complement turned into offset form. Words past
// the ADC data are never read; samples of an incomplete last group are filled
// as far as they lie below `count`.
void unpackGermanWithLines(const AdcData& adc, UINT16* samples, long count) {
  const long words = adc.bytes / 2;
  auto word = [&](long i) -> unsigned { return i < words ? adc.words[i] : 0u; };
  for (long base = 0; base < count; base += 4) {
    const long g = base / 4;
    const unsigned w0 = word(3 * g);
    const unsigned w1 = word(3 * g + 1);
    const unsigned w2 = word(3 * g + 2);
    unsigned raw[4];
    unpackGermanGroup(w0, w1, w2, raw);
    for (long j = 0; j < 4 && base + j < count; ++j) {
      const UINT16 sample = static_cast<UINT16>((get2ComplDE(raw[j]) + 0x800) & 0xFFFF);
      samples[base + j] = sample;
      llout2 << "ADC[" << std::dec << base + j << "] = 0x" << std::hex << sample
             << " converted from 0x" << raw[j];
      if (j == 1) llout2 << ", combined from 0x" << (w0 & 0xF000) << " and 0x" << (w1 & 0x00FF);
      if (j == 2) llout2 << ", combined from 0x" << (w1 & 0xFF00) << " and 0x" << (w2 & 0x000F);
      llout2 << std::endl;
    }
  }
  llout2 << kFunction << "all data unpacked!" << std::endl;
}

// Dutch from version 3 on, all `count` samples with two lines each on
// llout3: 2 samples in every 3 bytes. Sample i < count needs only bytes below
// 3 * (i + 1) / 2, which lie inside the ADC data.
void unpackDutchWithLines(const AdcData& adc, UINT16* samples, long count) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(adc.words);
  for (long i = 0; i < count; ++i) {
    const long pair = 3 * (i / 2);
    const bool second = i % 2 != 0;
    const unsigned b1 = bytes[pair + 1];
    const unsigned outer = second ? bytes[pair + 2] : bytes[pair];
    const UINT16 sample = dutchSample(bytes, i, false);
    samples[i] = sample;
    llout3 << "ADC[" << std::dec << i << "] = 0x" << std::hex << sample << " combined from 0x";
    if (second) {
      llout3 << outer << " and 0x" << (b1 >> 4) << std::endl;
    } else {
      llout3 << (b1 & 0x0F) << " and 0x" << outer << std::endl;
    }
    llout3 << "ADC[" << std::dec << i << "] = 0x" << std::hex << sample << std::endl;
  }
  llout2 << kFunction << "all data unpacked!" << std::endl;
}

void decode(const AdcData& adc, bool german, bool bigEndian, long from, long count, UINT16* out) {
  using quarvel_internal::TracePacking;
  const TracePacking packing = german      ? TracePacking::kGerman12
                               : bigEndian ? TracePacking::kDutch12Big
                                           : TracePacking::kDutch12Little;
  quarvel_internal::decodeSamples(packing, adc.words, adc.bytes, from, count, out);
}

UINT16* frenchTrace(int n, const AdcData& adc) {
  if (!traceFits(n, adc, adc.bytes / 2)) return nullptr;
  // The block lives in the reader's writable buffer.
  return const_cast<UINT16*>(adc.words) + adc.channelIndex * adc.tracelength;
}

UINT16* unpackedTrace(int n, const AdcData& adc, int hwType) {
  const bool german = hwType == LS_HWDU;
  const bool bigEndian =
      !german && quarvel::format::dutchPacksBigEndian(getKovoEvbHardwareVersion());
  // Whether llout2 shows anything; its skipped lines would leave the base
  // that the next shown line sets anyway, or that is set below.
  const bool lines2 = lloutConnected(llout2);
  if (german && lines2) {
    const int count = getKovoEvbChannelPresentCount();
    llout2 << kFunction << "ADC size is " << std::dec << adc.bytes << " for " << count
           << " channels" << std::endl;
    llout2 << kFunction << "this means " << adc.bytes / count
           << " bytes of data per channel, which should match the value calculated below..."
           << std::endl;
  }
  dumpAdcStart(adc, german);

  const long imax = (2 * adc.bytes) / 3;
  llout2 << std::dec;
  if (lines2) {
    const long len = (adc.tracelength * getKovoEvbADCresolution()) >> 3;
    llout2 << kFunction << "calculated len= " << len << " bytes of data for that channel"
           << std::endl;
    llout2 << kFunction << "tracelength = " << adc.tracelength << ", imax = " << (2 * len) / 3
           << std::endl;
    llout2 << kFunction << "calculated len= " << adc.bytes << " bytes of data for all channels"
           << std::endl;
    llout2 << kFunction << "tracelength = " << adc.tracelength << ", imax (all channels) = " << imax
           << std::endl;
    llout2 << kFunction << "reserving memory of size " << 2 * imax << " bytes" << std::endl;
  }
  if (!traceFits(n, adc, imax)) return nullptr;

  // Every sample gets a line of its own (German on llout2, Dutch from
  // version 3 on llout3) only while that stream shows it.
  const bool allSamples = german ? lines2 : !bigEndian && lloutConnected(llout3);
  // The array of all samples, which the lines above say is reserved, exists
  // while they are shown; otherwise the one channel is unpacked straight into
  // the result and nothing else is allocated.
  UINT16* samples = nullptr;
  if (lines2 || allSamples) {
    samples = static_cast<UINT16*>(std::malloc(2 * static_cast<size_t>(imax)));
    if (samples == nullptr) {
      quarvel_diag::ErrorLine() << kFunction << "malloc failed for " << 2 * imax << " bytes";
      return nullptr;
    }
  }
  if (bigEndian) {
    quarvel_diag::ErrorLine()
        << kFunction << "UNPACKING NOT YET TESTED FOR LS_HWNL Version < 3. USE DATA AT OWN RISK!!!";
  }
  // Both unpackings write every one of the imax samples, so the array needs
  // no zero fill first.
  if (allSamples) {
    if (german) {
      unpackGermanWithLines(adc, samples, imax);
    } else {
      unpackDutchWithLines(adc, samples, imax);
    }
  } else if (!german && !bigEndian && lines2) {
    llout2 << kFunction << "all data unpacked!" << std::endl;
  }

  const long first = adc.channelIndex * adc.tracelength;
  if (lines2) {
    UINT16 atFirst = 0;
    if (allSamples) {
      atFirst = samples[first];
    } else {
      decode(adc, german, bigEndian, first, 1, &atFirst);
    }
    llout2 << kFunction << "chanindex = " << std::dec << adc.channelIndex
           << ", tracelength = " << adc.tracelength << " => datap set to datap[" << first << "]"
           << std::endl;
    llout2 << kFunction << "value at this index : 0x" << std::hex << atFirst << std::endl;
  } else {
    llout2 << std::hex;
  }

  const size_t traceBytes = 2 * static_cast<size_t>(adc.tracelength);
  UINT16* trace = static_cast<UINT16*>(std::malloc(traceBytes));
  if (trace == nullptr) {
    quarvel_diag::ErrorLine() << kFunction << "malloc failed for " << adc.tracelength << " UINT16";
    std::free(samples);
    return nullptr;
  }
  // Every sample of the result is written below, so it needs no zero fill.
  if (allSamples) {
    std::memcpy(trace, samples + first, traceBytes);
  } else {
    decode(adc, german, bigEndian, first, adc.tracelength, trace);
  }
  std::free(samples);
  freeChannelDataReminder();
  return trace;
}

}  // namespace

UINT16 get2ComplDE(UINT16 v) {
  return (v & 0x0800) != 0 ? static_cast<UINT16>(v | 0xF000) : static_cast<UINT16>(v & 0x0FFF);
}

void freeChannelDataReminder() {
  if (freeChannelDataReminderWritten) return;
  llout0 << "NOTE: quarvel user must free the memory the channel data pointer points to ...!!!"
         << std::endl;
  freeChannelDataReminderWritten = true;
}

UINT16* getKovoEvbChannelXData(int n) {
  // Also false when no block is selected; never reads the station blocks.
  if (!getKovoEvbChannelXPresent(n)) return nullptr;
  const int hwType = getKovoEvbHardwareType();
  if (hwType == LS_OSPA) {
    llout0 << kFunction
           << "no data for LS_OSPA, only empty EVENTBODY, please refer to channel mask before "
              "requesting data!"
           << std::endl;
    return nullptr;
  }
  if (hwType != LS_HWFR && hwType != LS_HWNL && hwType != LS_HWDU) {
    quarvel_diag::ErrorLine() << kFunction << "unknown hardware type : " << hwType;
    return nullptr;
  }

  // The hardware line comes before the lines of the getters asked below.
  if (lloutConnected(llout1) && hwType != LS_HWNL) {
    llout1 << kFunction
           << (hwType == LS_HWFR ? "getting data for LS_HWFR " : "getting data for LS_HWDU ")
           << std::endl;
  }
  AdcData adc{};
  adc.tracelength = getKovoEvbTracelength();
  // A French trace needs only the ADC position; its bound is taken without
  // the size getter's lines.
  const int adcSize = hwType == LS_HWFR
                          ? quarvel::format::adcBytesOf(quarvel_internal::selectedBlockInMemory())
                          : getKovoEvbAdcSize();
  adc.bytes = adcSize > 0 ? adcSize : 0;
  adc.words = getKovoEvbADCbuffer();
  adc.channelIndex = channelIndexOf(n);
  if (adc.words == nullptr) adc.bytes = 0;

  return hwType == LS_HWFR ? frenchTrace(n, adc) : unpackedTrace(n, adc, hwType);
}

UINT16* getKovoEvbChannel1Data() { return getKovoEvbChannelXData(1); }

UINT16* getKovoEvbChannel2Data() { return getKovoEvbChannelXData(2); }

UINT16* getKovoEvbChannel3Data() { return getKovoEvbChannelXData(3); }

UINT16* getKovoEvbChannel4Data() { return getKovoEvbChannelXData(4); }
