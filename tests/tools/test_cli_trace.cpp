// quarvel trace: the traces of one station block as CSV and as .npy files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_trace {
namespace {

using clitest::CliResult;
using clitest::lines;
using clitest::readFile;
using clitest::runCli;

// The .npy header NumPy itself writes for a C-ordered uint16 array of 2 x 8:
// magic, version 1.0, header length 118, the description padded with blanks
// and a newline to 128 bytes.
const std::string kHeaderTwoByEight =
    std::string("\x93NUMPY\x01\x00\x76\x00", 10) +
    "{'descr': '<u2', 'fortran_order': False, 'shape': (2, 8), }" + std::string(58, ' ') + "\n";

// Low byte first whatever the byte order of the host, to match the '<u2' in the header: 3000 is
// 0x0BB8 and becomes B8 0B.
std::string littleEndian(const std::vector<uint16_t>& samples) {
  std::string bytes;
  for (uint16_t sample : samples) {
    bytes += static_cast<char>(sample & 0xFF);
    bytes += static_cast<char>(sample >> 8);
  }
  return bytes;
}

// Builds the text that trace should print. channels gives the numbers for the heading and rows the
// samples in the same order, so {2} with one row is headed sample,channel_2. The first row sets
// the number of lines; rows must not be empty, and the others must be at least as long as the
// first.
std::string csvOf(const std::vector<int>& channels,
                  const std::vector<std::vector<uint16_t>>& rows) {
  std::string text = "sample";
  for (int channel : channels) text += ",channel_" + std::to_string(channel);
  text += "\n";
  for (size_t i = 0; i < rows.front().size(); ++i) {
    text += std::to_string(i);
    for (const std::vector<uint16_t>& row : rows) text += "," + std::to_string(row[i]);
    text += "\n";
  }
  return text;
}

// SetUp writes the known run anew before each test, and trace() runs the subcommand on it. Tests
// that need odd blocks build a run of their own in the same directory and call runCli directly.
class CliTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  CliResult trace(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"trace", run_};
    args.insert(args.end(), more.begin(), more.end());
    return runCli(args);
  }
  clitest::TempDir dir_;
  // Members are initialised in the order of their declaration, so dir_ has to stay above this one.
  const std::string run_ = dir_.path("run");
};

TEST_F(CliTraceTest, NpyHeaderAndSamplesByteForByte) {
  const std::string out = dir_.path("german.npy");
  const CliResult result =
      trace({"--event", "101", "--station", "3", "--format", "npy", "-o", out});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "wrote 2 channels x 8 samples of event 101, station 3 to " + out + "\n");
  const std::string bytes = readFile(out);
  // The header takes 128 bytes, and 2 channels x 8 samples x 2 bytes add 32, which makes 160. It
  // is fatal on a mismatch because substr(128) throws on a shorter file.
  ASSERT_EQ(bytes.size(), 128u + 2 * 8 * 2);
  EXPECT_EQ(bytes.substr(0, 128), kHeaderTwoByEight);
  // The channels follow one another whole, as C order asks of the shape (2, 8); the samples are
  // not interleaved.
  EXPECT_EQ(bytes.substr(128),
            littleEndian(clitest::germanChannel1()) + littleEndian(clitest::germanChannel2()));
}

TEST_F(CliTraceTest, CsvHasOneRowPerSample) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Without --channel the heading lists the channels that the block carries: 1 and 2 for station
  // 3, channel 2 alone for station 12, channel 1 alone for station 7. A chosen channel keeps its
  // own number and is not counted anew from 1.
  const Case cases[] = {
      {{"--event", "101", "--station", "3"},
       csvOf({1, 2}, {clitest::germanChannel1(), clitest::germanChannel2()})},
      {{"--event", "101", "--station", "3", "--channel", "2"},
       csvOf({2}, {clitest::germanChannel2()})},
      // French traces point into the block rather than being new arrays.
      {{"--event", "102", "--station", "12"}, csvOf({2}, {clitest::frenchChannel2()})},
      {{"--event", "101", "--station", "7"}, csvOf({1}, {{100, 200, 300, 4000}})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "csv", "-o", "-"});
    const CliResult result = trace(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The fourth argument is the station number, which tells the cases apart in a failure message.
    EXPECT_EQ(result.out, c.expected) << c.args[3];
  }
}

TEST_F(CliTraceTest, NpyToStandardOutputWithOneChannel) {
  const CliResult result =
      trace({"--event", "102", "--station", "12", "--channel", "2", "--format", "npy", "-o", "-"});
  EXPECT_EQ(result.status, 0);
  std::string header = kHeaderTwoByEight;
  // The new shape is as long as the old one, six characters, so the padding and the total of 128
  // bytes still hold.
  header.replace(header.find("(2, 8)"), 6, "(1, 4)");
  // With "-o -" the array has standard output to itself: the "wrote ..." line would corrupt it and
  // must not appear.
  EXPECT_EQ(result.out, header + littleEndian(clitest::frenchChannel2()));
}

// Standard output named by its device name is standard output, as "-" is:
// the traces alone go to it, whatever it is, and a file it appends to keeps
// what it held.
TEST_F(CliTraceTest, DevStdoutIsStandardOutput) {
  const std::vector<std::string> args = {"--event",  "101", "--station", "3",
                                         "--format", "csv", "-o",        "/dev/stdout"};
  const std::string csv = csvOf({1, 2}, {clitest::germanChannel1(), clitest::germanChannel2()});
  const CliResult piped = trace(args);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, csv);

  const std::string log = dir_.path("log");
  // Old content that has to survive: opening the device by name as a new file would cut it off or
  // write over it.
  builder::writeBytes(log, {'o', 'l', 'd', '\n'});
  std::string command = "'" + clitest::cliPath() + "' trace '" + run_ + "'";
  for (const std::string& arg : args) command += " " + arg;
  // A shell is needed for the >> redirection. The paths stand in single quotes, while the
  // arguments hold no character that the shell treats specially.
  const CliResult appended = clitest::runProgram({"/bin/sh", "-c", command + " >> '" + log + "'"});
  EXPECT_EQ(appended.status, 0);
  EXPECT_EQ(appended.err, "");
  EXPECT_EQ(readFile(log), "old\n" + csv);
}

// When a Python with NumPy is at hand, np.load reads the file as meant.
TEST_F(CliTraceTest, NumpyLoadsTheFile) {
  const std::string out = dir_.path("t.npy");
  ASSERT_EQ(trace({"--event", "101", "--station", "3", "--format", "npy", "-o", out}).status, 0);
  // The script uses single quotes throughout because the command below puts it between double
  // quotes for the shell.
  const std::string script =
      "import numpy as n; a = n.load('" + out +
      "'); print(a.dtype, a.shape, a.flags['C_CONTIGUOUS'], ','.join(map(str, a.flatten())))";
  // The first interpreter that runs the script to its end decides the test; if neither does, the
  // test is skipped and does not fail.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string command = std::string(python) + " -c \"" + script + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // A nonzero status, as from a missing interpreter or a failed import of NumPy, moves on to the
    // next candidate. pclose comes after the reading loop has met the end of the output.
    if (pclose(pipe) != 0) continue;
    // flatten goes row by row, so the eight samples of channel 1 come first and then 1 to 8 of
    // channel 2.
    EXPECT_EQ(output, "uint16 (2, 8) True 2048,2050,2100,3000,1000,2047,0,4095,1,2,3,4,5,6,7,8\n");
    return;
  }
  GTEST_SKIP() << "no Python with NumPy";
}

TEST_F(CliTraceTest, RefusesWhatIsNotThere) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string prefix = "quarvel: " + run_ + ": ";
  // The lookup can fail at the event, the station or block, the channel, or for want of traces,
  // and the message names what was found up to there. Block positions count from 0: event 101 has
  // two blocks, so 2 is one past the last. When a block is chosen by position, the message adds
  // its station.
  const Case cases[] = {
      {{"--event", "999", "--station", "3"}, prefix + "no event with identifier 999"},
      {{"--event", "101", "--station", "9"}, prefix + "event 101 has no station 9"},
      {{"--event", "101", "--station", "3", "--channel", "4"},
       prefix + "event 101, station 3 has no channel 4 (channels: 1,2)"},
      {{"--event", "102", "--station", "30"}, prefix + "event 102, station 30 carries no traces"},
      {{"--event", "101", "--block", "2"}, prefix + "event 101 has no block 2 (blocks: 2)"},
      {{"--event", "101", "--block", "1", "--channel", "2"},
       prefix + "event 101, block 1 (station 7) has no channel 2 (channels: 1)"},
      {{"--event", "102", "--block", "1"},
       prefix + "event 102, block 1 (station 30) carries no traces"},
  };
  for (const Case& c : cases) {
    // The cases share this name, so a file left behind by one would also show up in those after
    // it.
    const std::string out = dir_.path("never.csv");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "csv", "-o", out});
    const CliResult result = trace(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error + "\n");
    // Opening for reading does not create the file, so a null result shows that nothing was left
    // at the output path.
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr) << "no output on failure";
  }
}

// A block of a hardware type outside the format's table has channels but no
// samples to unpack, as Python says.
TEST_F(CliTraceTest, ABlockOfUnknownHardwareHasNoSamples) {
  builder::Block block;
  block.lsid = 5;
  block.hwType = 5;
  block.info = std::vector<uint16_t>(12, 0);
  block.channel_mask = 0x1;
  // Four samples fit the 6 bytes of ADC data below, so the refusal comes from the hardware type
  // and not from data that are too short.
  block.tracelength = 4;
  block.adc = builder::Bytes(6, 0x11);
  builder::Event event;
  event.event_id = 9;
  event.blocks = {block};
  const std::string run = dir_.path("unknown");
  builder::EventFile().add(event).writeTo(run);
  // Station 5 and position 0 are the same block. Both ways of naming it must reach the same
  // refusal, each with its own wording.
  for (const std::string choice : {"--station", "--block"}) {
    const std::string out = dir_.path("t");
    const CliResult result =
        runCli({"trace", run, "--event", "9", choice, choice == "--block" ? "0" : "5", "--format",
                "npy", "-o", out});
    EXPECT_EQ(result.status, 1);
    const std::string named = choice == "--block" ? "block 0 (station 5)" : "station 5";
    EXPECT_EQ(result.err,
              "quarvel: " + run + ": event 9, " + named + ": hardware type 5 has no samples\n");
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);
  }
}

// A block that claims more samples than its ADC data hold.
TEST_F(CliTraceTest, ATraceBeyondTheAdcDataIsRefused) {
  builder::Block block;
  block.lsid = 5;
  block.info = std::vector<uint16_t>(12, 0);
  block.channel_mask = 0x1;
  // At four samples in 6 bytes, 100 samples would need 150 bytes. The hardware type keeps the
  // builder's default, so the length is what gets refused.
  block.tracelength = 100;
  block.adc = builder::Bytes(6, 0x11);  // 4 samples
  builder::Event event;
  event.event_id = 9;
  event.blocks = {block};
  const std::string run = dir_.path("claims");
  builder::EventFile().add(event).writeTo(run);
  const CliResult result = runCli(
      {"trace", run, "--event", "9", "--station", "5", "--format", "npy", "-o", dir_.path("t")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quarvel: " + run +
                            ": event 9, station 5: the trace of channel 1 cannot be unpacked from "
                            "the block's ADC data\n");
}

TEST_F(CliTraceTest, UnwritableOutputFails) {
  struct Case {
    std::string out;
    std::string error;
  };
  // A missing directory fails when the file is created, and the message says so.
  std::vector<Case> cases = {
      {dir_.path("missing-dir/t.csv"), "cannot create: No such file or directory"}};
  struct stat info;
  // On Linux /dev/full opens normally and fails on writing, which tests the late error: that
  // message has no "cannot create". Systems without the device skip the case.
  const bool full = stat("/dev/full", &info) == 0;
  if (full) cases.push_back({"/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    const CliResult result =
        trace({"--event", "101", "--station", "3", "--format", "csv", "-o", c.out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quarvel: " + c.out + ": " + c.error + "\n");
  }
  // Clearing away a failed output must not remove a device node.
  if (full) EXPECT_EQ(stat("/dev/full", &info), 0) << "a device given as output stays";
}

// A station that sent two blocks in one event: --block reaches each by its
// position, and writes what the block alone in a run gives; --station gives
// the first.
TEST_F(CliTraceTest, BlocksOfOneStationByTheirPositions) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::twinBlockEvents();
  const std::string twin = dir_.path("twin");
  clitest::writeRun(twin, events);
  std::map<std::string, std::string> written;
  // Both positions belong to station 3. Position 2 shows that --block counts over all blocks of
  // the event and not over those of one station.
  for (const size_t position : {0, 2}) {
    const std::string alone = dir_.path("alone" + std::to_string(position));
    // A run with just this block leaves --station 3 one block to find, so its output serves as the
    // reference for the twin run.
    clitest::writeRun(alone, {clitest::blockAlone(events, position)});
    for (const std::string format : {"npy", "csv"}) {
      const std::string block = std::to_string(position);
      const std::string out = dir_.path("block" + block + "." + format);
      const CliResult byBlock = runCli(
          {"trace", twin, "--event", "101", "--block", block, "--format", format, "-o", out});
      EXPECT_EQ(byBlock.status, 0) << byBlock.err;
      EXPECT_EQ(byBlock.err, "");
      EXPECT_EQ(byBlock.out, "wrote 2 channels x 8 samples of event 101, block " + block +
                                 " (station 3) to " + out + "\n");
      const CliResult single = runCli(
          {"trace", alone, "--event", "101", "--station", "3", "--format", format, "-o", "-"});
      ASSERT_EQ(single.status, 0) << single.err;
      // One side was written to a file and the other to standard output, so this also shows that
      // both routes give the same bytes.
      EXPECT_EQ(readFile(out), single.out) << block << format;
      written[block + format] = readFile(out);
    }
  }
  // If the two blocks held equal traces, a mix-up of positions would go unnoticed.
  EXPECT_NE(written["0csv"], written["2csv"]);
  // The comparisons above set the tool against itself; this one ties the second block to the
  // samples it was written from.
  EXPECT_EQ(written["2csv"], csvOf({1, 2}, events[0].stations[2].traces));
  const CliResult first =
      runCli({"trace", twin, "--event", "101", "--station", "3", "--format", "csv", "-o", "-"});
  EXPECT_EQ(first.out, written["0csv"]);
}

TEST_F(CliTraceTest, UsageErrors) {
  // Each case spoils or leaves out one thing in an otherwise valid command; station and block are
  // alternatives, of which exactly one must be given. Channel 5 is refused here with status 2,
  // while channel 4 is a valid number that a block may lack, which gives status 1 in
  // RefusesWhatIsNotThere.
  const std::vector<std::vector<std::string>> cases = {
      {"--event", "101", "--station", "3", "--format", "txt", "-o", "-"},
      {"--event", "101", "--station", "3", "--channel", "5", "--format", "csv", "-o", "-"},
      {"--event", "101", "--station", "3", "--format", "csv"},
      {"--station", "3", "--format", "csv", "-o", "-"},
      {"--event", "x", "--station", "3", "--format", "csv", "-o", "-"},
      {"--event", "101", "--format", "csv", "-o", "-"},
      {"--event", "101", "--station", "3", "--block", "0", "--format", "csv", "-o", "-"},
      {"--event", "101", "--block", "-1", "--format", "csv", "-o", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    const CliResult result = trace(args);
    EXPECT_EQ(result.status, 2) << args[args.size() - 3];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

}  // namespace
}  // namespace test_cli_trace
