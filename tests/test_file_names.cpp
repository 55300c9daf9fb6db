// DAQ file names: validation, run mode, run number and file number, and the
// name part of a path, with their results, messages and the reader state
// they write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

namespace test_file_names {
namespace {

using testsupport::CapturedOutput;
using testsupport::lines;
using Lines = std::vector<std::string>;

// The value must differ from every number in the tables below. A default of 1 would not do, since
// 1 is the file number most rows expect and an unwanted write could go unnoticed.
constexpr int kUntouched = 4711;  // runID / fileID before each call

// A heap copy of exactly strlen + 1 bytes, so that a read past the end of
// the name is caught by the address sanitizer.
std::unique_ptr<char[]> exactCopy(const char* text) {
  // The terminator is counted, so an empty name still gets one byte. The text must not be null;
  // call() takes care of that case itself.
  const size_t size = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), text, size);
  return copy;
}

// What one call returned and printed, with the two streams kept apart so that errors and traces
// can be checked separately.
struct Outcome {
  int result;
  Lines err;
  Lines out;
};

// Calls `function` on an exact copy of `name` and records its result and
// what it wrote to standard error and standard output.
Outcome call(const std::function<int(const char*)>& function, const char* name) {
  // A null name is passed on as null, which lets the same helper test the refusal of null names.
  // The copy is freed on return, so nothing a test looks at later may point into it.
  std::unique_ptr<char[]> copy = name != nullptr ? exactCopy(name) : nullptr;
  CapturedOutput captured;
  const int result = function(copy.get());
  // The capture ends before the caller compares anything, so the report of a failed expectation is
  // not swallowed.
  captured.stop();
  return {result, lines(captured.err()), lines(captured.out())};
}

// The limits follow from the name's form: "kv", six run digits, ".f" and four file digits make 14
// characters, and "kvt" or "kvc" in front makes 15.
std::string tooShort(const std::string& name) {
  return "quarvel - validateFileName(): ERROR - strlen(" + name +
         ") smaller than KOVO_MIN_FILENAME_SIZE = 14";
}
std::string tooLong(const std::string& name) {
  return "quarvel - validateFileName(): ERROR - strlen(" + name +
         ") larger than KOVO_MAX_FILENAME_SIZE = 15";
}
const char* const kModeInvalid = "quarvel - getModeFromFileName() - invalid file name";
const char* const kRunInvalid = "quarvel - extractRunIdFileNoFromFilename() - invalid file name";
const char* const kFileInvalid = "quarvel - extractFileIdFileNoFromFilename() - invalid file name";
// The name follows the word "filename" without a blank. The comparison is exact, so the text has
// to be kept this way.
std::string noMatch(const std::string& name) {
  return "quarvel - getModeFromFileName(): ERROR - filename" + name +
         " does not match the KOVO DAQ file name conventions. Filename should start with kvc or "
         "kvt or kv !";
}
// The digits are the characters the reader cut out of the name, and the value is what they
// converted to. With "-00042" the message ends in -42, and with text that is no number it ends in
// 0.
std::string runFailed(const std::string& digits, long value) {
  return "quarvel - extractRunIdFileNoFromFilename(): ERROR - failed to convert " + digits +
         " to run ID " + std::to_string(value);
}
// The value is a long because one row expects 9999999999, which does not fit an int.
std::string fileFailed(const std::string& digits, long value) {
  return "quarvel - extractFileIdFileNoFromFilename(): ERROR - failed to convert " + digits +
         " to file ID " + std::to_string(value);
}

// One name with the expected answer of each function. A positive number is a success. A name
// refused by validation gives 0 for the mode, -1 for the run and 0 for the file; an unknown prefix
// gives mode -3, and digits without a usable number give -2.
struct NameCase {
  const char* name;
  bool valid;
  int mode;
  Lines modeErr;
  int run;
  Lines runErr;
  int file;
  Lines fileErr;
};

// The run number is taken by position: six characters from index 2 in a 14-character name and from
// index 3 in a 15-character one. So "kv.f00123.f0007" yields "f00123" and fails. The file number
// is found by searching for ".f", so the same name yields "00123", which is 123. Zero and negative
// numbers count as failed conversions.
const NameCase kNameCases[] = {
    {"kv000123.f0001", true, 1, {}, 123, {}, 1, {}},
    {"kvt000123.f0001", true, 2, {}, 123, {}, 1, {}},
    {"kvc000123.f0001", true, 3, {}, 123, {}, 1, {}},
    {"kv999999.f9999", true, 1, {}, 999999, {}, 9999, {}},
    // The number functions do not look at the prefix.
    {"xy000123.f0001", true, -3, {noMatch("xy000123.f0001")}, 123, {}, 1, {}},
    {"kv00123.f0001",
     false,
     0,
     {tooShort("kv00123.f0001"), kModeInvalid},
     -1,
     {tooShort("kv00123.f0001"), kRunInvalid},
     0,
     {tooShort("kv00123.f0001"), kFileInvalid}},
    {"kvt0000123.f0001",
     false,
     0,
     {tooLong("kvt0000123.f0001"), kModeInvalid},
     -1,
     {tooLong("kvt0000123.f0001"), kRunInvalid},
     0,
     {tooLong("kvt0000123.f0001"), kFileInvalid}},
    {"",
     false,
     0,
     {tooShort(""), kModeInvalid},
     -1,
     {tooShort(""), kRunInvalid},
     0,
     {tooShort(""), kFileInvalid}},
    {"kv000000.f0001", true, 1, {}, -2, {runFailed("000000", 0)}, 1, {}},
    {"kv000123.f0000", true, 1, {}, 123, {}, -2, {fileFailed("0000", 0)}},
    {"kvt-00042.f0001", true, 2, {}, -2, {runFailed("-00042", -42)}, 1, {}},
    // The file number follows the first ".f" and ends with its digits.
    {"kv.f00123.f0007", true, 1, {}, -2, {runFailed("f00123", 0)}, 123, {}},
    {"kv000123.f12ab", true, 1, {}, 123, {}, 12, {}},
    // Nothing behind ".f", and a number too large for a file number.
    {"kv000123xxxx.f", true, 1, {}, 123, {}, -2, {fileFailed("", 0)}},
    {"kv.f9999999999",
     true,
     1,
     {},
     -2,
     {runFailed(".f9999", 0)},
     -2,
     {fileFailed("9999999999", 9999999999L)}},
    // No ".f" at all: there is no file number to convert.
    {"kv000123.x0001",
     true,
     1,
     {},
     123,
     {},
     -2,
     {"quarvel - extractFileIdFileNoFromFilename(): ERROR - filename kv000123.x0001 contains no "
      ".f, no file ID to convert"}},
};

class FileNames : public ::testing::Test {
 protected:
  // runID and fileID are globals of the reader, so every test starts from a value that shows
  // whether a call wrote to them.
  void SetUp() override {
    runID = kUntouched;
    fileID = kUntouched;
  }
  // Leaves both numbers at 1 and the stored name empty, so that nothing from these tests reaches
  // later ones in the same process.
  void TearDown() override {
    runID = 1;
    fileID = 1;
    fileName.clear();
  }
  testsupport::LogLevelScope level_{0};
};

TEST_F(FileNames, TableOfNames) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, because a successful row before it has left its own numbers behind.
    runID = kUntouched;
    fileID = kUntouched;

    // The lambda turns the bool into the int that call() records.
    const Outcome valid =
        call([](const char* n) { return validateKovoFileName(n) ? 1 : 0; }, c.name);
    EXPECT_EQ(valid.result, c.valid ? 1 : 0);
    // Only the number of lines is checked here. The text of the validation error is covered below,
    // where it is the first line the other three functions report.
    EXPECT_EQ(valid.err.size(), c.valid ? 0u : 1u);

    const Outcome mode = call(getModeFromFileName, c.name);
    EXPECT_EQ(mode.result, c.mode);
    EXPECT_EQ(mode.err, c.modeErr);

    const Outcome run = call(extractRunIdFileNoFromFilename, c.name);
    EXPECT_EQ(run.result, c.run);
    EXPECT_EQ(run.err, c.runErr);
    // The global changes only on success. For "kv000000.f0001" the result is -2 and runID stays at
    // 4711, while fileID below becomes 1: the two numbers are handled independently.
    EXPECT_EQ(runID, c.run > 0 ? c.run : kUntouched);

    const Outcome file = call(extractFileIdFileNoFromFilename, c.name);
    EXPECT_EQ(file.result, c.file);
    EXPECT_EQ(file.err, c.fileErr);
    EXPECT_EQ(fileID, c.file > 0 ? c.file : kUntouched);

    // None of them writes to standard output at log level 0.
    EXPECT_TRUE(valid.out.empty() && mode.out.empty() && run.out.empty() && file.out.empty());
  }
}

// The three functions validate first, so each prints the validator's line followed by its own. The
// results are those of any invalid name: 0, -1 and 0.
TEST_F(FileNames, NullNameIsRefusedByEveryFunction) {
  const Lines nullLine = {"quarvel - validateFileName(): ERROR - received NULL filename"};
  EXPECT_EQ(call([](const char* n) { return validateKovoFileName(n) ? 1 : 0; }, nullptr).err,
            nullLine);

  const Outcome mode = call(getModeFromFileName, nullptr);
  EXPECT_EQ(mode.result, 0);
  EXPECT_EQ(mode.err, (Lines{nullLine[0], kModeInvalid}));
  const Outcome run = call(extractRunIdFileNoFromFilename, nullptr);
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.err, (Lines{nullLine[0], kRunInvalid}));
  const Outcome file = call(extractFileIdFileNoFromFilename, nullptr);
  EXPECT_EQ(file.result, 0);
  EXPECT_EQ(file.err, (Lines{nullLine[0], kFileInvalid}));
  EXPECT_EQ(runID, kUntouched);
  EXPECT_EQ(fileID, kUntouched);
}

// The calls build on each other without a reset. After 42 and 3 are stored, failed conversions
// (-2) and refused names (-1 and 0) must leave them alone, so a caller has to look at the result
// and not at the globals.
TEST_F(FileNames, LaterFailuresKeepTheLastNumbersFound) {
  EXPECT_EQ(call(extractRunIdFileNoFromFilename, "kv000042.f0003").result, 42);
  EXPECT_EQ(call(extractFileIdFileNoFromFilename, "kv000042.f0003").result, 3);
  EXPECT_EQ(call(extractRunIdFileNoFromFilename, "kv000000.f0000").result, -2);
  EXPECT_EQ(call(extractFileIdFileNoFromFilename, "kv000000.f0000").result, -2);
  EXPECT_EQ(call(extractRunIdFileNoFromFilename, "short").result, -1);
  EXPECT_EQ(call(extractFileIdFileNoFromFilename, "short").result, 0);
  EXPECT_EQ(runID, 42);
  EXPECT_EQ(fileID, 3);
}

TEST_F(FileNames, TracesAtLogLevelTwo) {
  // Raises the level for this test above the fixture's 0, for as long as this scope lives.
  testsupport::LogLevelScope level(2);
  EXPECT_EQ(call(extractRunIdFileNoFromFilename, "kvt000123.f0045").out,
            (Lines{"quarvel - validateFileName(): validating filename kvt000123.f0045",
                   "quarvel - extractRunIdFileNoFromFilename() - from filename kvt000123.f0045",
                   "quarvel - extractRunIdFileNoFromFilename() - converted 000123 to run ID 123"}));
  EXPECT_EQ(call(extractFileIdFileNoFromFilename, "kvt000123.f0045").out,
            (Lines{"quarvel - validateFileName(): validating filename kvt000123.f0045",
                   "quarvel - extractFileIdFileNoFromFilename() - from filename kvt000123.f0045",
                   "quarvel - extractFileIdFileNoFromFilename() - converted 0045 to file ID 45"}));
  // The number is decimal even when a stream was left in hexadecimal.
  llout2 << std::hex;
  // std::hex stays set on a stream until it is changed, so 45 would come out as 2d if the function
  // did not choose decimal itself.
  EXPECT_EQ(call(extractFileIdFileNoFromFilename, "kvt000123.f0045").out.back(),
            "quarvel - extractFileIdFileNoFromFilename() - converted 0045 to file ID 45");
  // The mode function adds no trace of its own on success; the one line comes from the validation.
  EXPECT_EQ(call(getModeFromFileName, "kvc000123.f0045").out,
            (Lines{"quarvel - validateFileName(): validating filename kvc000123.f0045"}));
}

// A row with the stored name "before" is one whose call must leave fileName untouched.
struct PathCase {
  const char* path;
  bool result;
  const char* stored;  // fileName afterwards
  Lines out;           // at log level 2
};

// Printed before the path is examined, so refused paths show it too.
const char* const kPathTrace = "quarvel - extractFilenameFromFullPath() ...";
const char* const kPathInvalid = "quarvel - extractFilenameFromFullPath() - invalid file name";

// The name is what follows the last slash. A path without a slash is stored whole and skips the
// two later trace lines. Only a minimum length applies: "/x/y/z/abc.def" passes with exactly 14
// characters although its name part has 7, and the first path passes with 25, far above the limit
// of 15 for a bare name.
const PathCase kPathCases[] = {
    {"/data/run7/kv000123.f0001",
     true,
     "kv000123.f0001",
     {kPathTrace, "quarvel - extractFilenameFromFullPath() : pos = kv000123.f0001",
      "quarvel - extractFilenameFromFullPath() - extracted filename kv000123.f0001 from full path "
      "/data/run7/kv000123.f0001"}},
    {"kv000123.f0001", true, "kv000123.f0001", {kPathTrace}},
    // The name part is not validated, and may be empty.
    {"/data/run7/dir/",
     true,
     "",
     {kPathTrace, "quarvel - extractFilenameFromFullPath() : pos = ",
      "quarvel - extractFilenameFromFullPath() - extracted filename  from full path "
      "/data/run7/dir/"}},
    {"/x/y/z/abc.def",
     true,
     "abc.def",
     {kPathTrace, "quarvel - extractFilenameFromFullPath() : pos = abc.def",
      "quarvel - extractFilenameFromFullPath() - extracted filename abc.def from full path "
      "/x/y/z/abc.def"}},
    // The whole path is measured: 13 characters are too few.
    {"/d/kv1.f1", false, "before", {kPathTrace}},
    {"/d/kv12345.f1", false, "before", {kPathTrace}},
    {"", false, "before", {kPathTrace}},
};

TEST_F(FileNames, NameFromPath) {
  testsupport::LogLevelScope level(2);
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    // Set again for each row, so that a refused path cannot pass by finding the name an earlier
    // row stored.
    fileName = "before";
    const Outcome outcome =
        call([](const char* p) { return extractFilenameFromFullPath(p) ? 1 : 0; }, c.path);
    EXPECT_EQ(outcome.result, c.result ? 1 : 0);
    EXPECT_EQ(fileName, c.stored);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.result ? Lines{} : Lines{kPathInvalid});
  }
  // A null path is refused like one that is too short: same message, and the stored name is kept.
  fileName = "before";
  const Outcome null =
      call([](const char* p) { return extractFilenameFromFullPath(p) ? 1 : 0; }, nullptr);
  EXPECT_EQ(null.result, 0);
  EXPECT_EQ(null.err, Lines{kPathInvalid});
  EXPECT_EQ(fileName, "before");
}

}  // namespace
}  // namespace test_file_names
