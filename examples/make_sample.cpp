// Writes a small run file with events of every hardware type.
#include <cstdio>

#include "testing/builder/event_file_builder.h"

namespace {

// Builds one station block with made-up but repeatable contents, sized so that the ADC data
// matches the mask, trace length and sample width given.
builder::Block station(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t channelMask,
                       uint16_t tracelength, uint16_t bitsPerSample, size_t infoWords,
                       uint32_t seconds) {
  builder::Block block;
  block.lsid = lsid;
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.channel_mask = channelMask;
  block.tracelength = tracelength;
  block.ADC_resolution = bitsPerSample;
  block.sampling_freq = 1000;
  block.trigger_flag = 1;
  block.trigger_pos = tracelength / 2;
  block.gpsSeconds = seconds;
  block.gpsNanoseconds = 125000 * lsid;
  block.version = hwVersion;
  for (size_t i = 0; i < infoWords; ++i) block.info.push_back(static_cast<uint16_t>(100 + i));
  int channels = 0;
  // Counts the set bits among the lowest four: 0x3 gives 2 channels, 0xF gives 4.
  for (int bit = 0; bit < 4; ++bit) channels += (channelMask >> bit) & 1;
  // Multiplying before dividing keeps 12-bit samples exact: 2 channels x 64 samples x 12 bits / 8
  // = 192 bytes. A zero mask gives no data.
  const size_t adcBytes = static_cast<size_t>(channels) * tracelength * bitsPerSample / 8;
  // The cast keeps the low byte, so the pattern wraps: for lsid 3 it runs 3, 10, 17 and reaches 6
  // at i = 37.
  for (size_t i = 0; i < adcBytes; ++i) block.adc.push_back(static_cast<uint8_t>(i * 7 + lsid));
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  builder::FileHeader header;
  header.run_id = 42;
  header.file_id = 1;
  // First and last id and time must agree with the loop below, which makes events 1 to 5, one
  // second apart.
  header.first_event_id = 1;
  header.first_event_time = 1000000000;
  header.last_event_id = 5;
  header.last_event_time = 1000000004;

  builder::EventFile file;
  file.header(header);
  for (int i = 0; i < 5; ++i) {
    builder::Event event;
    event.run_id = 42;
    event.event_id = 1 + i;
    event.run_ev_id = 1 + i;
    event.first_ls_id = 3;
    event.seconds = 1000000000 + i;
    event.nanoseconds = 500 * i;
    // Sets one bit per event: 1, 2, 4, 8, 16.
    event.event_type = static_cast<uint16_t>(1 << (i % 5));
    event.event_version = 2;
    const uint32_t seconds = static_cast<uint32_t>(event.seconds);
    // 12 German and 19 Dutch info words are the fewest with which these blocks carry a version
    // word: with the 12 fixed words counted, header_length becomes 24 and 31.
    event.blocks.push_back(station(3, builder::kGerman, 2, 0x3, 64, 12, 12, seconds));
    event.blocks.push_back(station(7, builder::kDutch, 3, 0xF, 32, 12, 19, seconds));
    event.blocks.push_back(station(12, builder::kFrench, 1, 0x1, 48, 16, 4, seconds));
    // Only the third event gets this fourth block, which has info words but no ADC data.
    if (i == 2) event.blocks.push_back(station(30, builder::kOspa, 0, 0, 0, 0, 2, seconds));
    file.add(event);
  }
  file.writeTo(argv[1]);
  std::printf("wrote %s\n", argv[1]);
  return 0;
}
