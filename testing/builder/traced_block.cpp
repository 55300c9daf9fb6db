/*
 * Fills a block by fixed arithmetic on a seed. The sample formula is a function of its own, so
 * calling it with the same arguments gives the value packed into the block.
 */
#include "testing/builder/traced_block.h"

#include <vector>

#include "testing/builder/adc_packing.h"

namespace builder {

uint16_t tracedSample(unsigned seed, int channel, unsigned i, uint8_t hwType) {
  // Larger sums wrap: seed 5, channel 0, sample 0 gives 4885, kept for French hardware but reduced
  // to 789 at 12 bits.
  const unsigned width = hwType == kFrench ? 0xFFFF : 0x0FFF;
  return static_cast<uint16_t>((seed * 977u + static_cast<unsigned>(channel) * 131u + i * 37u) &
                               width);
}

Block tracedBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t mask, uint16_t samples,
                  size_t infoWords, unsigned seed) {
  Block block;
  block.event_nr = static_cast<uint16_t>(seed);
  block.lsid = lsid;
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.channel_mask = mask;
  block.tracelength = samples;
  block.ADC_resolution = adcResolution(hwType);
  block.gpsSeconds = 1000 + seed;
  block.gpsNanoseconds = 77 * seed;
  block.trigger_flag = static_cast<uint16_t>(1u << (seed % 8));
  for (size_t i = 0; i < infoWords; ++i) block.info.push_back(static_cast<uint16_t>(seed * 31 + i));
  Traces traces;
  for (int channel = 0; channel < 4; ++channel) {
    // Unselected channels leave no gap: mask 0x5 puts channel 2 at traces[1], still computed with
    // channel number 2.
    if ((mask & (1u << channel)) == 0) continue;
    std::vector<uint16_t> trace;
    for (unsigned i = 0; i < samples; ++i) trace.push_back(tracedSample(seed, channel, i, hwType));
    traces.push_back(trace);
  }
  block.adc = packAdc(hwType, hwVersion, traces);
  return block;
}

}  // namespace builder
