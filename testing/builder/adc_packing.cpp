/*
 * Returns as new byte vectors what the writer's packing functions append to a buffer. The
 * functions for one layout go through packWith, while packDutch and packAdc let the writer choose
 * the layout from hardware type and version.
 */
#include "testing/builder/adc_packing.h"

#include "writer/adc_packing.h"

// The packing is the writer's own, so that one piece of code serves both;
// tests/test_adc_packing.cpp holds it to bytes worked out by hand.
namespace builder {

namespace {

using Pack = bool (*)(const Traces&, Bytes&);

// The buffer starts empty, so the result holds this call's bytes alone. The bool from pack is not
// passed on.
Bytes packWith(Pack pack, const Traces& channels) {
  Bytes out;
  pack(channels, out);
  return out;
}

}  // namespace

std::vector<uint16_t> concatenate(const Traces& channels) {
  std::vector<uint16_t> samples;
  for (const std::vector<uint16_t>& trace : channels) {
    samples.insert(samples.end(), trace.begin(), trace.end());
  }
  return samples;
}

Bytes packGerman(const Traces& channels) { return packWith(quarvel::writer::packGerman, channels); }

Bytes packDutchLittleEndian(const Traces& channels) {
  return packWith(quarvel::writer::packDutchLittleEndian, channels);
}

Bytes packDutchBigEndian(const Traces& channels) {
  return packWith(quarvel::writer::packDutchBigEndian, channels);
}

// Takes the route through packAdc so that the version limit between the two byte orders is kept in
// one place.
Bytes packDutch(const Traces& channels, uint8_t hwVersion) {
  return packAdc(kDutch, hwVersion, channels);
}

Bytes packFrench(const Traces& channels) { return packWith(quarvel::writer::packFrench, channels); }

Bytes packAdc(uint8_t hwType, uint8_t hwVersion, const Traces& channels) {
  Bytes out;
  quarvel::writer::packAdc(hwType, hwVersion, channels, out);
  return out;
}

uint16_t adcResolution(uint8_t hwType) { return quarvel::writer::adcResolution(hwType); }

}  // namespace builder
