// Log streams, the line logger and its buffer, the log file and the time text.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/llog.h"
#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"

namespace test_logging {
namespace {

// The index equals the log level a stream belongs to, so the loops below can compare it directly
// with lloglevel.
std::ostream* const kStreams[] = {&llout0, &llout1, &llout2, &llout3};

// Some scenarios need a process of their own: one in which nothing has touched
// the log state yet, or one whose static objects are torn down at exit. The
// test executable runs itself again with QUARVEL_LOG_CHILD naming the scenario;
// the scenario runs before any test and ends the process with exit().
constexpr const char* kChildScenario = "QUARVEL_LOG_CHILD";
// Both scenarios take a file path here. A scenario name without this variable ends the child with
// status 2.
constexpr const char* kChildArgument = "QUARVEL_LOG_CHILD_ARG";

// Reports the load-time log state, then writes to every stream and logger
// before any log level has been set.
void freshProcessScenario(const char* logPath) {
  // Printed before anything else in the process, because the calls below change this state:
  // initLLogFile sets llogfd and the first llout allocates llogbuff.
  std::printf("lloglevel %d llogWithTime %d llogbufsize %d llogbuff %s llogfd %s\n", lloglevel,
              llogWithTime ? 1 : 0, llogbufsize, llogbuff == nullptr ? "null" : "set",
              llogfd == nullptr ? "null" : "set");
  // A stream whose rdbuf is null drops what is inserted, so the parent sees the line
  // "disconnected" but no "stream 0" to "stream 3".
  for (int i = 0; i < 4; ++i) {
    std::printf("llout%d %s\n", i, kStreams[i]->rdbuf() == nullptr ? "disconnected" : "connected");
    *kStreams[i] << "stream " << i << std::endl;
  }
  // From here llout has a second destination. Its text can appear in this file even though the
  // stream of the current level is still disconnected.
  FILE* log = std::fopen(logPath, "w");
  initLLogFile(log);
  llout("llout text %d\n", 42);
  // At the load-time level 1 this text passes the filter and the next one, at level 2, does not.
  // llog needs no connected stream, as its text reaches standard output in a process where all
  // four are disconnected.
  llog(1, "llog 1\n");
  llog(2, "llog 2\n");
  // The handle is taken away before fclose, so llogfd does not point to a closed file while the
  // process exits.
  initLLogFile(nullptr);
  std::fclose(log);
}

// Leaves an event with one station in the reader's global event at log level
// 2; its destructor logs while the library is torn down.
void unloadScenario(const char* eventPath) {
  // Set before the file is opened, so that the streams are still connected when the static event
  // is destroyed during exit().
  setQuarvelLoglevel(2);
  if (!openKovoEventFile(eventPath)) std::exit(3);
}

// Returns only when the variable is absent, which is the normal test run. Otherwise the process
// ends here: status 0 for a finished scenario, 2 for an unknown name or missing argument, and 3
// from unloadScenario when the event file can't be opened.
int runChildScenarioIfAsked() {
  const char* scenario = std::getenv(kChildScenario);
  if (scenario == nullptr) return 0;
  const char* argument = std::getenv(kChildArgument);
  if (argument == nullptr) std::exit(2);
  if (std::strcmp(scenario, "fresh") == 0) {
    freshProcessScenario(argument);
  } else if (std::strcmp(scenario, "unload") == 0) {
    unloadScenario(argument);
  } else {
    std::exit(2);
  }
  // exit() rather than _exit(), because the unload scenario depends on static destructors being
  // run.
  std::exit(0);
}

// The value is of no interest; initialising it makes the call before main. Objects with dynamic
// initialisation further down in this file, such as kTimeText, don't exist yet at that point, so a
// scenario must not use them.
const int kChildScenarioRan = runChildScenarioIfAsked();

// An unreadable file gives an empty string, so the caller notices it through its comparison of the
// text and not through an error here.
std::string readWholeFile(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

// status is the raw value from waitpid, to be read through exitedWithZero. It stays -1 when fork
// fails, and that doesn't count as a normal exit.
struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs this executable again with `scenario`, collecting its output.
ChildResult runChild(const char* scenario, const std::string& argument) {
  // Both files are removed from view of the caller: their contents are copied into the result
  // before these objects go out of scope.
  builder::TempPath outPath("child-out");
  builder::TempPath errPath("child-err");
  // Pending output is written out before the fork, so that the child's copy of the buffers starts
  // empty.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  // The child leaves this branch by execl or _exit, never by returning. _exit skips static
  // destructors and stdio flushing, which belong to the parent. Status 126 means the redirection
  // failed and 127 that the executable could not be started.
  if (pid == 0) {
    // There is no O_CREAT, so both files must exist already; otherwise the child stops with 126.
    const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || err < 0) _exit(126);
    // Descriptors 1 and 2 survive execl, so even output written during static initialisation of
    // the new process lands in the files.
    dup2(out, 1);
    dup2(err, 2);
    // Set after the fork, so the variables exist in the child alone and the parent's later tests
    // are not taken for a scenario.
    setenv(kChildScenario, scenario, 1);
    setenv(kChildArgument, argument.c_str(), 1);
    // On Linux this path names the running executable, whatever directory or name it was started
    // with. The new process then finds the variables and runs the scenario instead of the tests.
    execl("/proc/self/exe", "test_logging", static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildResult result;
  if (pid < 0) return result;
  // Waiting comes before reading, since the files are complete only once the child has ended.
  waitpid(pid, &result.status, 0);
  result.out = readWholeFile(outPath.path());
  result.err = readWholeFile(errPath.path());
  return result;
}

// WEXITSTATUS has a meaning only after WIFEXITED holds. A child killed by a signal therefore
// counts as failed.
bool exitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// "yymmdd_HHMMSS" of JDtoString.
const std::regex kTimeText("[0-9]{6}_[0-9]{6}");

// Expects `text` to be exactly one line "{time}" + `rest` + newline.
void expectTimedLine(const std::string& text, const std::string& rest) {
  // The time text takes 6 + 1 + 6 = 13 characters. Checking the size first keeps substr(13) in
  // range. A failed ASSERT leaves this helper but not the calling test.
  ASSERT_GT(text.size(), 13u) << text;
  EXPECT_TRUE(std::regex_match(text.substr(0, 13), kTimeText)) << text;
  EXPECT_EQ(text.substr(13), rest + "\n");
}

// Saves every piece of log state a test may change and puts it back, without
// printing anything into the test's output.
class LogTest : public ::testing::Test {
 protected:
  // Everything is saved before the buffer is allocated at the end, so the saved values are those
  // the test found.
  void SetUp() override {
    savedLevel_ = lloglevel;
    savedWithTime_ = llogWithTime;
    savedBufSize_ = llogbufsize;
    savedFile_ = llogfd;
    for (int i = 0; i < 4; ++i) {
      // A null pointer is a valid value here and stands for a disconnected stream.
      savedBuffers_[i] = kStreams[i]->rdbuf();
      savedFlags_[i] = kStreams[i]->flags();
      savedFill_[i] = kStreams[i]->fill();
    }
    savedCoutFlags_ = std::cout.flags();
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // The text is copied, because a later setenv may invalidate the pointer from getenv.
    if (hadTz_) savedTz_ = tz;
    // The first llout of a process allocates the line buffer and says so;
    // tests that do not look at that line start with a buffer.
    if (llogbuff == nullptr) {
      testsupport::CapturedOutput quiet;
      initLLogBuf();
    }
  }

  void TearDown() override {
    // Detached first, so that nothing logged later in TearDown can reach the file closed on the
    // next line.
    if (llogfd != nullptr && llogfd == logFile_) llogfd = nullptr;
    if (logFile_ != nullptr) std::fclose(logFile_);
    // Size and allocation have to be restored together. llout measures a line against llogbufsize,
    // so putting back 1024 while the buffer still had 256 bytes would let lines through that don't
    // fit.
    if (llogbufsize != savedBufSize_ || llogbuff == nullptr) {
      testsupport::CapturedOutput quiet;
      llogbufsize = savedBufSize_;
      initLLogBuf();
    }
    lloglevel = savedLevel_;
    llogWithTime = savedWithTime_;
    llogfd = savedFile_;
    for (int i = 0; i < 4; ++i) {
      // Setting the buffer also resets the stream's error state, so a stream that was disconnected
      // during the test can write again.
      kStreams[i]->rdbuf(savedBuffers_[i]);
      kStreams[i]->flags(savedFlags_[i]);
      kStreams[i]->fill(savedFill_[i]);
    }
    std::cout.flags(savedCoutFlags_);
    // An unset TZ and an empty one are different settings, so the variable is removed when it was
    // absent before.
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read the restored TZ, which JDtoString's local time depends on.
    tzset();
  }

  // Sets the level without capturing its confirmation line.
  static void quietLevel(int level) {
    testsupport::CapturedOutput quiet;
    initLLogLevel(level);
  }

  // A fresh temporary log file set as llogfd; closed by the next call or by
  // TearDown.
  FILE* useLogFile() {
    if (logFile_ != nullptr) std::fclose(logFile_);
    logFile_ = std::tmpfile();
    // Assigned directly and not through initLLogFile, so no confirmation line is printed.
    llogfd = logFile_;
    return logFile_;
  }

  // Needs a preceding useLogFile. Returns everything written since that call, not just the text
  // since the last read, and leaves the position at the end of the file.
  std::string logFileText() {
    // Flushing and rewinding are also what the C library requires between writing to an update
    // stream and reading from it.
    std::fflush(logFile_);
    std::rewind(logFile_);
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), logFile_)) > 0) text.append(chunk, got);
    return text;
  }

 private:
  int savedLevel_ = 1;
  bool savedWithTime_ = true;
  int savedBufSize_ = 1024;
  FILE* savedFile_ = nullptr;
  // Borrowed pointers: the streams' buffers belong to the logging code and are not deleted here.
  std::streambuf* savedBuffers_[4] = {};
  std::ios_base::fmtflags savedFlags_[4] = {};
  char savedFill_[4] = {};
  std::ios_base::fmtflags savedCoutFlags_ = {};
  bool hadTz_ = false;
  std::string savedTz_;
  // Owned by the fixture and null until useLogFile is called. A file the test opens itself is not
  // tracked here.
  FILE* logFile_ = nullptr;
};

// A child process is needed because SetUp and other tests of this process allocate the buffer and
// set levels.
TEST(LogProcess, NothingReachesStandardOutputBeforeALevelIsSet) {
  builder::TempPath logPath("child-log");
  const ChildResult child = runChild("fresh", logPath.path());
  ASSERT_TRUE(exitedWithZero(child.status)) << child.status << "\n" << child.out << child.err;
  // Comparing the whole output also proves what is missing: no "stream" line, no llout text and no
  // "llog 2". The buffer line appears between the two log file lines because the first llout
  // triggers the allocation.
  EXPECT_EQ(child.out,
            "lloglevel 1 llogWithTime 1 llogbufsize 1024 llogbuff null llogfd null\n"
            "llout0 disconnected\n"
            "llout1 disconnected\n"
            "llout2 disconnected\n"
            "llout3 disconnected\n"
            "set logfile handle => logging via logfile enabled\n"
            "Initialized logbuffer of size 1024 bytes\n"
            "\n"
            "llog 1\n"
            "logfile set NULL => logging via logfile switched off!!\n");
  EXPECT_EQ(child.err, "");
  // The llout text reached only the log file, with its time prefix.
  const std::string log = readWholeFile(logPath.path());
  EXPECT_TRUE(std::regex_match(log, std::regex("\\[[0-9]{6}_[0-9]{6},[0-9]+\\] - llout text 42\n")))
      << log;
}

TEST(LogProcess, StreamsOutliveTheReaderEventAtExit) {
  builder::TempPath eventPath("unload");
  builder::Event event;
  // One block gives the event one station, which is the count in the expected destructor line.
  builder::Block block;
  block.hwType = builder::kOspa;
  event.blocks.push_back(block);
  builder::EventFile().add(event).writeTo(eventPath.path());

  const ChildResult child = runChild("unload", eventPath.path());
  ASSERT_TRUE(exitedWithZero(child.status)) << child.status << "\n" << child.out << child.err;
  const std::string tail =
      "~KovoEvent() - freeing data of 1 stations...\n~KovoEvent() - freeing done.\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // tail. Only the end is compared, so the text logged while opening the file is left free.
  ASSERT_GE(child.out.size(), tail.size()) << child.out;
  EXPECT_EQ(child.out.substr(child.out.size() - tail.size()), tail) << child.out;
  EXPECT_EQ(child.err, "");
}

TEST_F(LogTest, LevelConnectsStreamsUpToItself) {
  // A non-zero argument turns the time prefix off, which makes the llout line predictable.
  initLLogPrintTime(1);
  // Falling and rising levels: each call first disconnects all four streams.
  for (int level : {3, 0, 2, 1}) {
    SCOPED_TRACE(level);
    testsupport::CapturedOutput capture;
    initLLogLevel(level);
    // The writes go to all four streams on purpose. At level 2, for example, streams 0, 1 and 2
    // come through and "stream 3" is lost.
    for (int i = 0; i < 4; ++i) *kStreams[i] << "stream " << i << std::endl;
    llout("llout at %d\n", level);
    std::string expected = "llog - initLog() : log level set to " + std::to_string(level) + "\n";
    for (int i = 0; i <= level; ++i) expected += "stream " + std::to_string(i) + "\n";
    // llout writes into the stream of the current level, which is always
    // connected.
    expected += "llout at " + std::to_string(level) + "\n";
    EXPECT_EQ(capture.out(), expected);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(lloglevel, level);
  }
}

TEST_F(LogTest, OutOfRangeLevelChangesNothing) {
  quietLevel(2);
  for (int level : {4, -1}) {
    SCOPED_TRACE(level);
    testsupport::CapturedOutput capture;
    initLLogLevel(level);
    // Shows that a refused level leaves the connections alone too: streams 0 to 2 still write and
    // stream 3 stays silent.
    for (int i = 0; i < 4; ++i) *kStreams[i] << "stream " << i << std::endl;
    EXPECT_EQ(capture.err(), "llog - initLog() : log level " + std::to_string(level) +
                                 " out of range! (0 level 3, kept level unchanged at 2\n");
    EXPECT_EQ(capture.out(), "stream 0\nstream 1\nstream 2\n");
    EXPECT_EQ(lloglevel, 2);
  }
}

TEST_F(LogTest, LogFileConfirmationLines) {
  testsupport::CapturedOutput capture;
  FILE* file = std::tmpfile();
  initLLogFile(file);
  EXPECT_EQ(llogfd, file);
  // Passing null detaches the file without closing it; the test still owns the handle and closes
  // it below.
  initLLogFile(nullptr);
  EXPECT_EQ(llogfd, nullptr);
  std::fclose(file);
  EXPECT_EQ(capture.out(),
            "set logfile handle => logging via logfile enabled\n"
            "logfile set NULL => logging via logfile switched off!!\n");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(LogTest, TimePrefixFollowsPrintTimeFlag) {
  quietLevel(1);
  const std::regex prefixed("\\[([0-9]{6}_[0-9]{6}),([0-9]+)\\] - with time\n");
  struct Case {
    int flag;
    bool withTime;
  };
  // Non-zero switches the prefix off.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{0, true}, Case{7, false}}) {
    SCOPED_TRACE(c.flag);
    initLLogPrintTime(c.flag);
    EXPECT_EQ(llogWithTime, c.withTime);
    testsupport::CapturedOutput capture;
    // The two readings enclose the call, so the seconds in the prefix must lie between them.
    const long before = static_cast<long>(std::time(nullptr));
    llout("with time\n");
    const long after = static_cast<long>(std::time(nullptr));
    const std::string out = capture.out();
    if (!c.withTime) {
      EXPECT_EQ(out, "with time\n");
      continue;
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out, match, prefixed)) << out;
    const long seconds = std::stol(match[2].str());
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // The clock is read twice; the two readings may straddle a second.
    const std::string date = match[1].str();
    // JDtoString returns one static buffer, so each result is copied into a string. Two kept
    // pointers would both show the later time.
    const std::string atSeconds = JDtoString(seconds);
    const std::string atNext = JDtoString(seconds + 1);
    EXPECT_TRUE(date == atSeconds || date == atNext) << date << " vs " << atSeconds;
  }
}

TEST_F(LogTest, BufferSizeBounds) {
  struct Case {
    int size;
    int resulting;
    bool accepted;
  };
  // The lower bound is included and the upper one is not: 256 and 1048575 are accepted, 255 and
  // 1048576 are refused. A refused size gives a buffer of 1024 bytes.
  const Case cases[] = {
      {256, 256, true},  {1048575, 1048575, true}, {255, 1024, false}, {1048576, 1024, false},
      {-5, 1024, false}, {0, 1024, false},         {1024, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testsupport::CapturedOutput capture;
    initLLogLogBufSize(c.size);
    // Expected for refused sizes as well, since a buffer is allocated in both cases.
    EXPECT_EQ(capture.out(),
              "Initialized logbuffer of size " + std::to_string(c.resulting) + " bytes\n\n");
    if (c.accepted) {
      EXPECT_EQ(capture.err(), "");
    } else {
      expectTimedLine(capture.err(),
                      " - initLLogLogBufSize - invalid size of buffer: " + std::to_string(c.size) +
                          ", allowed values are [256, 1048576[. Set bufsize = 1024");
    }
    EXPECT_EQ(llogbufsize, c.resulting);
    EXPECT_NE(llogbuff, nullptr);
  }
}

TEST_F(LogTest, ReallocatingTheBufferPrintsItsSize) {
  testsupport::CapturedOutput capture;
  // SetUp has made sure that a buffer exists, so this call replaces one.
  initLLogBuf();
  EXPECT_EQ(capture.out(),
            "Initialized logbuffer of size " + std::to_string(llogbufsize) + " bytes\n\n");
  EXPECT_NE(llogbuff, nullptr);
}

TEST_F(LogTest, LloutAllocatesAMissingBufferFirst) {
  quietLevel(1);
  initLLogPrintTime(1);
  std::free(llogbuff);
  // Cleared right after free, because llout decides by the null pointer whether it has to
  // allocate.
  llogbuff = nullptr;
  testsupport::CapturedOutput capture;
  llout("after allocation\n");
  // The size line comes before the text, and the text that triggered the allocation is not lost.
  EXPECT_EQ(capture.out(), "Initialized logbuffer of size " + std::to_string(llogbufsize) +
                               " bytes\n\nafter allocation\n");
  EXPECT_NE(llogbuff, nullptr);
}

// The time prefix "[yymmdd_HHMMSS,ssssssssss] - " while the clock has ten digits.
constexpr int kPrefixLength = 29;

TEST_F(LogTest, LloutLengthLimitIncludesThePrefix) {
  quietLevel(1);
  struct Case {
    int bufSize;
    bool withTime;
    int textLength;
    bool written;
  };
  // A line may fill the buffer size exactly. With the prefix, 995 characters make 995 + 29 = 1024
  // and are written, while 996 make 1025 and are refused.
  const Case cases[] = {
      {1024, false, 1024, true},
      {1024, false, 1025, false},
      {1024, true, 1024 - kPrefixLength, true},
      {1024, true, 1025 - kPrefixLength, false},
      {256, false, 256, true},
      {256, false, 257, false},
      {1048575, false, 1048575, true},
      {1048575, false, 1048576, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bufSize) + " " + std::to_string(c.textLength) +
                 (c.withTime ? " with time" : ""));
    {
      testsupport::CapturedOutput quiet;
      initLLogLogBufSize(c.bufSize);
    }
    initLLogPrintTime(c.withTime ? 0 : 1);
    // A new file for each case, so the text read back comes from this case alone.
    useLogFile();
    const std::string text(static_cast<size_t>(c.textLength), 'x');
    testsupport::CapturedOutput capture;
    llout("%s", text.c_str());
    const std::string out = capture.out();
    const std::string logged = logFileText();
    if (c.written) {
      EXPECT_EQ(capture.err(), "");
      // With the prefix the accepted case is exactly 1024 long; without it the text stands alone.
      EXPECT_EQ(out.size(), static_cast<size_t>(c.withTime ? 1024 : c.textLength));
      EXPECT_EQ(out.substr(out.size() - text.size()), text);
      EXPECT_EQ(logged, out);
    } else {
      expectTimedLine(capture.err(),
                      " - llout - length of string exceeds log buffer, memory overwritten!!!. "
                      "Please make sure not to exceed set length of " +
                          std::to_string(c.bufSize) + " or init with higher values!");
      // A refused line is dropped whole, neither shortened nor sent to one of the two
      // destinations.
      EXPECT_EQ(out, "");
      EXPECT_EQ(logged, "");
    }
  }
}

// llogbufsize written as -1 gives a buffer of no bytes: no line fits, not
// even an empty one, and each is refused with the length line.
TEST_F(LogTest, ABufferOfNoBytesRefusesEveryLine) {
  quietLevel(1);
  useLogFile();
  for (bool withTime : {false, true}) {
    SCOPED_TRACE(withTime ? "with time" : "without time");
    initLLogPrintTime(withTime ? 0 : 1);
    // Written directly because initLLogLogBufSize would replace -1 by 1024. TearDown sees the
    // changed size and allocates a proper buffer again.
    llogbufsize = -1;
    for (const char* text : {"", "x\n"}) {
      testsupport::CapturedOutput capture;
      llout("%s", text);
      capture.stop();
      // Searching for an empty text would match at once, so that case looks for the end of the
      // time prefix instead.
      EXPECT_EQ(capture.out().find(text[0] == '\0' ? "] - " : text), std::string::npos);
      expectTimedLine(capture.err(),
                      " - llout - length of string exceeds log buffer, memory overwritten!!!. "
                      "Please make sure not to exceed set length of -1 or init with higher "
                      "values!");
    }
  }
  EXPECT_EQ(logFileText(), "");
}

TEST_F(LogTest, PercentSignReachesTheLogFileUnchanged) {
  quietLevel(1);
  initLLogPrintTime(1);
  useLogFile();
  testsupport::CapturedOutput capture;
  // The percent signs arrive as data. If the finished line were used as a format again on its way
  // to the file, %d, %s and %n would be interpreted there.
  llout("%s", "100% done %d %s %n\n");
  llout("50%% off\n");
  EXPECT_EQ(capture.out(), "100% done %d %s %n\n50% off\n");
  EXPECT_EQ(logFileText(), "100% done %d %s %n\n50% off\n");
}

TEST_F(LogTest, UnknownLevelGoesToTheLogFileOnly) {
  quietLevel(3);
  initLLogPrintTime(1);
  useLogFile();
  for (int level : {4, -2}) {
    SCOPED_TRACE(level);
    // Set directly, since initLLogLevel refuses such values. The streams remain connected as for
    // level 3, so the empty output comes from llout finding no stream for this level.
    lloglevel = level;
    testsupport::CapturedOutput capture;
    llout("unknown level text\n");
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "llout - unknown loglevel : " + std::to_string(level) + "\n");
  }
  // One file serves both rounds, hence the text twice.
  EXPECT_EQ(logFileText(), "unknown level text\nunknown level text\n");
}

TEST_F(LogTest, LlogFiltersByLevel) {
  quietLevel(1);
  testsupport::CapturedOutput capture;
  llog(0, "zero ");
  llog(1, "one ");
  llog(2, "two ");
  llog(3, "three ");
  llog(-1, "negative");
  // Levels up to the current one pass, and so does -1. The time flag is left as found, yet llog
  // adds no prefix.
  EXPECT_EQ(capture.out(), "zero one negative");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(LogTest, JDtoStringFormatsLocalTimeIntoOneStaticBuffer) {
  setenv("TZ", "UTC", 1);
  tzset();
  // This is the last second of 31 January 2024 in UTC, so any shift of the time zone changes the
  // day and the month.
  char* fixed = JDtoString(1706745599);
  EXPECT_STREQ(fixed, "240131_235959");
  // A leap day in the year 2000, which also shows that a two-digit year keeps its leading zeros.
  EXPECT_STREQ(JDtoString(951782400), "000229_000000");

  char* now = JDtoString(0);
  EXPECT_EQ(now, fixed);
  EXPECT_TRUE(std::regex_match(std::string(now), kTimeText)) << now;
  // Copied before the next call, which writes into the same buffer that now points to.
  const std::string nowText = now;
  // A later call overwrites the earlier result.
  JDtoString(1706745599);
  EXPECT_STREQ(now, "240131_235959");
  EXPECT_NE(nowText, "240131_235959");

  // In a POSIX TZ text the sign counts westwards, so CET-1 is one hour ahead of UTC and 23:59:59
  // becomes 00:59:59 on 1 February.
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_STREQ(JDtoString(1706745599), "240201_005959");
}

// The numbers of the facility's own lines are decimal whatever base the
// program keeps on std::cout and std::cerr, and that base stays as it was.
TEST_F(LogTest, OwnLinesAreDecimalInAProgramsHexadecimalStreams) {
  quietLevel(2);
  initLLogPrintTime(1);
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*action)();
    std::string out;
    std::string err;  // after the time text, where the line has one
    bool timed;
  };
  const std::string initialized300 = "Initialized logbuffer of size 300 bytes\n\n";
  const std::vector<Case> cases = {
      {"level out of range", [] { initLLogLevel(12); }, "",
       "llog - initLog() : log level 12 out of range! (0 level 3, kept level unchanged at 2\n",
       false},
      {"level set", [] { initLLogLevel(2); }, "llog - initLog() : log level set to 2\n", "", false},
      {"buffer size", [] { initLLogLogBufSize(300); }, initialized300, "", false},
      {"invalid size", [] { initLLogLogBufSize(2000000); },
       "Initialized logbuffer of size 1024 bytes\n\n",
       " - initLLogLogBufSize - invalid size of buffer: 2000000, allowed values are [256, "
       "1048576[. Set bufsize = 1024\n",
       true},
      {"too long",
       [] {
         {
           // The inner block ends the silent capture before llout runs, so the error line reaches
           // the capture of the loop.
           testsupport::CapturedOutput quiet;
           initLLogLogBufSize(300);
         }
         // The number 1 padded with zeros to 400 characters exceeds the 300 bytes of the buffer.
         llout("%0400d", 1);
       },
       "",
       " - llout - length of string exceeds log buffer, memory overwritten!!!. Please make sure "
       "not to exceed set length of 300 or init with higher values!\n",
       true},
      {"unknown level",
       [] {
         // The level is put back inside the action, so the following checks and cases run at level
         // 2 again.
         lloglevel = 10;
         llout("x");
         lloglevel = 2;
       },
       "", "llout - unknown loglevel : 10\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In hexadecimal 12 would appear as c and 300 as 12c, so a line that took over the base would
    // not match.
    std::cout << std::hex;
    std::cerr << std::hex;
    testsupport::CapturedOutput capture;
    c.action();
    capture.stop();
    // Read before the streams are set back to decimal, which would wipe out the evidence.
    const bool outHex = (std::cout.flags() & std::ios_base::basefield) == std::ios_base::hex;
    const bool errHex = (std::cerr.flags() & std::ios_base::basefield) == std::ios_base::hex;
    std::cout << std::dec;
    // TearDown restores the flags of std::cout but not those of std::cerr, so the reset has to
    // happen here.
    std::cerr << std::dec;
    EXPECT_TRUE(outHex);
    EXPECT_TRUE(errHex);
    EXPECT_EQ(capture.out(), c.out);
    if (c.timed) {
      ASSERT_GT(capture.err().size(), 13u);
      EXPECT_EQ(capture.err().substr(13), c.err);
    } else {
      EXPECT_EQ(capture.err(), c.err);
    }
  }
}

TEST_F(LogTest, ConnectedStreamsInterleaveWithCoutAndKeepTheirFormat) {
  quietLevel(3);
  testsupport::CapturedOutput capture;
  // Five single characters through four different writers, without a flush in between. Their order
  // in the output holds only if the streams and stdio share one path to standard output.
  std::cout << "a";
  llout1 << "b";
  std::printf("c");
  std::cout << "d";
  llout3 << "e" << std::endl;
  // Formatting is kept per stream: 255 prints as ff on llout2 but as 255 on std::cout and llout1,
  // and 171 later still prints as ab on llout2.
  llout2 << std::hex << std::setfill('*');
  llout2 << 255 << ' ';
  std::cout << 255 << ' ';
  llout1 << 255 << ' ';
  llout2 << 171 << std::endl;
  EXPECT_EQ(capture.out(), "abcde\nff 255 255 ab\n");
  // The settings stay on the stream that got them.
  EXPECT_TRUE((llout2.flags() & std::ios_base::hex) != 0);
  EXPECT_TRUE((std::cout.flags() & std::ios_base::hex) == 0);
  EXPECT_EQ(std::cout.fill(), ' ');
}

}  // namespace
}  // namespace test_logging
