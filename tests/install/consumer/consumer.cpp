// A program built against an installed copy of the library.
#include <cstdio>

#include "reader/quarvel.h"

int main() {
  std::printf("quarvel %s %d\n", getQuarvelVersionString(), getQuarvelVersion());
  // Opening a missing file must fail cleanly through the installed library.
  return openKovoEventFile("/nonexistent/kv000001.f0001") ? 1 : 0;
}
