// Every file-name function on arbitrary text, given as a zero-terminated copy
// of exactly the input's size so that a read past the name is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/quiet_output.h"
#include "reader/quarvel.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzsupport::quietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, data, size);
  text[size] = '\0';
  // Results are kept alive without arithmetic on them that could overflow.
  volatile uint64_t sink = 0;
  for (uint64_t value : {static_cast<uint64_t>(validateKovoFileName(text)),
                         static_cast<uint64_t>(getModeFromFileName(text)),
                         static_cast<uint64_t>(extractRunIdFileNoFromFilename(text)),
                         static_cast<uint64_t>(extractFileIdFileNoFromFilename(text)),
                         static_cast<uint64_t>(extractFilenameFromFullPath(text)),
                         static_cast<uint64_t>(fileName.size()), static_cast<uint64_t>(runID),
                         static_cast<uint64_t>(fileID)}) {
    sink = sink ^ value;
  }
  std::free(text);
  return 0;
}
