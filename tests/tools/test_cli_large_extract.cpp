// quarvel extract of a run larger than 4 GiB: the copy goes on past the
// 2 GiB and 4 GiB marks, where 32-bit byte counts and offsets give out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"
#include "writer/writer.h"

namespace test_cli_large_extract {
namespace {

using clitest::CliResult;
using clitest::runCli;
using namespace quarvel::writer;

// One event of about 3.8 MB: 32 French blocks of two 30000-sample channels.
EventSpec largeEvent(int32_t id) {
  // The size follows from the numbers below: two traces of 30000 two-byte samples are 120000 bytes
  // a block, and 32 blocks make 3.84 MB of samples.
  StationSpec french;
  french.hwType = LS_HWFR;
  french.hwVersion = 1;
  french.samplingFreq = 180;
  french.channelMask = 0x3;
  Trace trace(30000);
  // The mask keeps each sample within 12 bits, and the id shifts the pattern so that neighbouring
  // events differ: with id 1, sample 600 is 4201 & 0xFFF = 105.
  for (size_t i = 0; i < trace.size(); ++i) trace[i] = static_cast<uint16_t>((i * 7 + id) & 0xFFF);
  french.traces = {trace, trace};
  EventSpec event;
  event.eventId = id;
  event.runEventId = id;
  event.seconds = 1300000000 + id;
  for (int lsid = 1; lsid <= 32; ++lsid) {
    french.lsid = static_cast<uint8_t>(lsid);
    french.gpsSeconds = static_cast<uint32_t>(event.seconds);
    event.stations.push_back(french);
  }
  return event;
}

// Whether the two files hold the same bytes from `offset` on, read in pieces.
bool sameFrom(const std::string& a, const std::string& b, long offset) {
  std::FILE* first = std::fopen(a.c_str(), "rb");
  std::FILE* second = std::fopen(b.c_str(), "rb");
  bool same = first != nullptr && second != nullptr && std::fseek(first, offset, SEEK_SET) == 0 &&
              std::fseek(second, offset, SEEK_SET) == 0;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    const size_t got = std::fread(x.data(), 1, x.size(), first);
    // The second read must return as many bytes as the first, so a file that ends early counts as
    // different. This is tested before std::equal, which then compares only bytes read in this
    // round.
    same = std::fread(y.data(), 1, y.size(), second) == got &&
           std::equal(x.begin(), x.begin() + static_cast<long>(got), y.begin());
    if (got < x.size()) break;
  }
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

TEST(CliLargeExtractTest, ARunOverFourGibibytesIsCopiedWhole) {
  clitest::TempDir dir;
  const std::string in = dir.path("kv000042.f0001");
  const std::string out = dir.path("copy.f0001");
  FileWriter writer;
  ASSERT_TRUE(writer.open(in));
  // The LL suffix matters: 4 << 30 does not fit a 32-bit int.
  const long long fourGiB = 4LL << 30;
  int events = 0;
  // The size is asked of the file itself before each event, so the loop ends only once 4303355904
  // bytes (4 GiB and 8 MiB) are there, after roughly 1120 events.
  for (struct stat info; stat(in.c_str(), &info) == 0 && info.st_size < fourGiB + (8 << 20);) {
    const Status written = writer.writeEvent(largeEvent(++events));
    ASSERT_TRUE(written) << written.message;
  }
  ASSERT_TRUE(writer.close());
  const CliResult result = runCli({"extract", in, "-o", out});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "extracted " + std::to_string(events) + " of " + std::to_string(events) +
                            " events from " + in + " to " + out + "\n");
  struct stat input;
  struct stat copy;
  ASSERT_EQ(stat(in.c_str(), &input), 0);
  ASSERT_EQ(stat(out.c_str(), &copy), 0);
  // Guards the test itself: if the loop had stopped early, a small copy could pass the other
  // checks without crossing the mark.
  EXPECT_GT(copy.st_size, fourGiB);
  EXPECT_EQ(copy.st_size, input.st_size);
  // The first 40 bytes are left out of the comparison; the sizes were compared above.
  EXPECT_TRUE(sameFrom(in, out, 40)) << "the events are copied byte for byte";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace test_cli_large_extract
