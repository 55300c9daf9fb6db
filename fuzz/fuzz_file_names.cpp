// Every file-name function on arbitrary text, given as a zero-terminated copy
// of exactly the input's size so that a read past the name is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reader/quarvel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, data, size);
  text[size] = '\0';
  volatile int sink = validateKovoFileName(text);
  sink = sink + getModeFromFileName(text);
  sink = sink + extractRunIdFileNoFromFilename(text);
  sink = sink + extractFileIdFileNoFromFilename(text);
  sink = sink + extractFilenameFromFullPath(text);
  sink = sink + static_cast<int>(fileName.size()) + runID + fileID;
  std::free(text);
  return 0;
}
