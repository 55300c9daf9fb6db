// The input bytes become DAQ messages: an AMSG envelope with its body, and an
// in-memory T3 list with its entries. Each record lives in an allocation of
// exactly the size its own length word gives, so that any read past it is
// caught, and goes through the counting functions and every message dump.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/quiet_output.h"
#include "reader/quarvel.h"

namespace {

// A message of 2 x length bytes (at least the two envelope words), its words
// taken from the input and zero where the input ends.
AMSG* newMessage(const uint8_t* data, size_t size) {
  // The length word as the record will hold it (zero where the input ends).
  uint16_t length = 0;
  if (size >= 1) length = data[0];
  if (size >= 2) length = static_cast<uint16_t>(length | data[1] << 8);
  const size_t bytes = length < 2 ? 4 : 2 * static_cast<size_t>(length);
  auto* raw = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, data, size < bytes ? size : bytes);
  return reinterpret_cast<AMSG*>(raw);
}

void exerciseMessage(const uint8_t* data, size_t size) {
  AMSG* message = newMessage(data, size);
  if (message == nullptr) return;
  volatile uint64_t sink = static_cast<uint64_t>(kovo::getT2countFromAmsg(message));
  sink = sink ^ static_cast<uint64_t>(kovo::getLSInfCountFromT3ListRcMsg(message));
  const int t2 = kovo::getT2countFromAmsg(message);
  if (message->length * 2 >= 10 && t2 > 0) {
    auto* body = reinterpret_cast<T2BODY*>(reinterpret_cast<uint8_t*>(message) + 4);
    sink = sink ^ static_cast<uint64_t>(kovo::getT2NSEC(&body->ssec[0]));
    kovo::dumpT2Body(body, static_cast<UINT16>(t2));
  }
  kovo::dumpT2Amsg(message);
  sink = sink ^ kovo::dumpT3List(message).size();
  sink = sink ^ kovo::dumpT3ListShort(message).size();
  std::free(message);
}

void exerciseList(const uint8_t* data, size_t size) {
  kovo::t3_event_request_list list{};
  std::memcpy(&list, data, size < 8 ? size : 8);
  // The producer's entries: as many as the length word gives, capped so that
  // a wild length does not ask for gigabytes.
  const int count = kovo::getLSInfCountFromT3List(&list);
  const size_t entries = count > 0 ? (count < 4096 ? static_cast<size_t>(count) : 4096) : 0;
  if (count > 4096) list.length = 4 + 8 * 4096;
  std::vector<kovo::t3_ls_info> stations(entries);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = 8 + 8 * i;
    if (at + 8 <= size) std::memcpy(&stations[i], data + at, 8);
  }
  list.stations = stations.empty() ? nullptr : stations.data();
  volatile size_t sink = kovo::dumpT3List(&list).size();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzsupport::quietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exerciseMessage(data, size);
  exerciseList(data, size);
  kovo::dumpT2Amsg(nullptr);
  kovo::dumpT2Body(nullptr, 1);
  return 0;
}
