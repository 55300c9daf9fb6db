// Disconnected log streams: the reader builds no line for them, yet every
// result and every format setting a line leaves on its stream (number base,
// fill) must be what it is when the lines are shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/adc_packing.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/traced_block.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_quiet_streams {
namespace {

using testsupport::CapturedOutput;

std::ostream* const kStreams[] = {&llout0, &llout1, &llout2, &llout3};

// Tracelengths that split German groups and Dutch pairs between channels,
// every packing, a block without the version word, the special German block
// and hardware without ADC data.
std::vector<builder::Event> sampleEvents() {
  builder::Event first;
  first.event_id = 1;
  first.blocks = {builder::tracedBlock(1, builder::kGerman, 2, 0xB, 7, 12, 1),
                  builder::tracedBlock(2, builder::kDutch, 3, 0x7, 5, 19, 2),
                  builder::tracedBlock(3, builder::kDutch, 2, 0x5, 3, 19, 3),
                  builder::tracedBlock(4, builder::kFrench, 1, 0x3, 4, 8, 4)};
  builder::Event second;
  second.event_id = 2;
  second.blocks = {builder::tracedBlock(5, builder::kGerman, 0, 0xE, 6, 11, 5),
                   builder::specialGermanBlock(),
                   builder::tracedBlock(6, builder::kOspa, 0, 0x1, 0, 4, 6)};
  return {first, second};
}

// What one pass over the file observed.
struct Pass {
  std::vector<std::vector<uint16_t>> traces;  // every trace taken, in order
  std::vector<std::string> formats;           // base and fill of each stream after each step
};

std::string formatsNow() {
  std::string text;
  for (std::ostream* stream : kStreams) {
    const std::ios_base::fmtflags base = stream->flags() & std::ios_base::basefield;
    text += base == std::ios_base::hex ? 'x' : base == std::ios_base::oct ? 'o' : 'd';
    text += stream->fill();
  }
  return text;
}

// Puts every stream into a state that no line of the library leaves, so
// that each step shows what its own lines set.
void foreignFormats() {
  for (std::ostream* stream : kStreams) {
    stream->setf(std::ios_base::oct, std::ios_base::basefield);
    stream->fill('*');
  }
}

class QuietStreams : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { testsupport::writeEvents(path_, sampleEvents()); }

  // Reads the whole file step by step; every station getter and trace of
  // every block, with the streams connected at level 3 or all disconnected.
  Pass walk(bool shown) {
    testsupport::LogLevelScope level(3);
    if (!shown) {
      for (std::ostream* stream : kStreams) stream->rdbuf(nullptr);
    }
    Pass pass;
    CapturedOutput capture;
    auto step = [&](const std::function<void()>& body) {
      foreignFormats();
      body();
      pass.formats.push_back(formatsNow());
    };
    setQuarvelBufferedRead(GetParam());
    step([&] { EXPECT_TRUE(openKovoEventFile(path_.c_str())); });
    for (kovo::KovoEvent* event = getFirstKovoEvent(); event != nullptr;) {
      for (EVENTBODY* block = nullptr;;) {
        step([&] {
          block = block == nullptr ? getKovoEventFirstLsData() : getKovoEventNextLsData();
        });
        if (block == nullptr) break;
        step([] { getKovoEvbInfoSize(); });
        step([] { getKovoEvbADCbuffer(); });
        step([] { getKovoEvbAdcSize(); });
        for (int channel = 1; channel <= 4; ++channel) {
          step([&] {
            UINT16* trace = getKovoEvbChannelXData(channel);
            if (trace == nullptr) return;
            pass.traces.emplace_back(trace, trace + getKovoEvbTracelength());
            if (!getKovoEvbHardwareIsFrench()) std::free(trace);
          });
        }
      }
      step([&] { event = getNextKovoEvent(); });
    }
    step([] { ftellfunc(eventFile); });
    step([] { fseekfunc(eventFile, 0, SEEK_SET); });
    step([] { closeKovoEventFile(); });
    capture.stop();
    setQuarvelBufferedRead(false);
    return pass;
  }

  builder::TempPath path_;
};

TEST_P(QuietStreams, GiveTheSameTracesAndLeaveTheSameFormats) {
  const Pass shown = walk(true);
  const Pass quiet = walk(false);
  // 3 + 3 + 2 + 2 traces in the first event, 3 in the second.
  ASSERT_EQ(shown.traces.size(), 13u);
  EXPECT_EQ(quiet.traces, shown.traces);
  ASSERT_EQ(quiet.formats.size(), shown.formats.size());
  for (size_t i = 0; i < shown.formats.size(); ++i) {
    EXPECT_EQ(quiet.formats[i], shown.formats[i]) << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(IoModes, QuietStreams, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "buffered" : "unbuffered";
                         });

// The unpacking without lines must agree with the builder sample for sample,
// for every channel position, since it decodes one channel alone.
TEST(QuietTraces, EveryChannelMatchesThePackedSamples) {
  testsupport::LogLevelScope level(0);  // no per-sample lines
  struct Case {
    uint8_t hwType;
    uint8_t hwVersion;
  };
  for (const Case& c :
       {Case{builder::kGerman, 1}, Case{builder::kDutch, 5}, Case{builder::kDutch, 1}}) {
    for (uint16_t tracelength = 1; tracelength <= 9; ++tracelength) {
      const builder::Block block =
          builder::tracedBlock(9, c.hwType, c.hwVersion, 0xF, tracelength, 19, 9);
      builder::Event event;
      event.blocks = {block};
      builder::TempPath path;
      builder::EventFile().add(event).writeTo(path.path());
      CapturedOutput capture;  // the untested-unpacking warning of old Dutch hardware
      ASSERT_TRUE(openKovoEventFile(path.c_str()));
      for (int channel = 1; channel <= 4; ++channel) {
        UINT16* trace = getKovoEvbChannelXData(channel);
        ASSERT_NE(trace, nullptr);
        std::vector<uint16_t> expected;
        for (unsigned i = 0; i < tracelength; ++i) {
          expected.push_back(builder::tracedSample(9, channel - 1, i, c.hwType));
        }
        EXPECT_EQ(std::vector<uint16_t>(trace, trace + tracelength), expected)
            << "hardware " << int{c.hwType} << " version " << int{c.hwVersion} << ", "
            << tracelength << " samples, channel " << channel;
        std::free(trace);
      }
      closeKovoEventFile();
    }
  }
}

}  // namespace
}  // namespace test_quiet_streams
