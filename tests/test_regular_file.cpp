// The regular-file check every surface makes before it reads an input.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/quarvel.h"
#include "run/regular_file.h"
#include "testing/support/capture.h"

namespace test_regular_file {
namespace {

using quarvel::InputFileStatus;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the six X, so the pattern has to be a writable string,
    // and dir_ is taken from it afterwards.
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/regular-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Names a test did not create just make unlink fail, which is ignored. A test that adds
    // another name must list it here, as rmdir removes only an empty directory.
    for (const char* name : {"file", "fifo", "link", "socket"}) unlink(path(name).c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(RegularFileTest, EveryKindOfPathGetsItsStatusAndLine) {
  std::FILE* file = std::fopen(path("file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // The link counts as regular because the check follows it to its target.
  ASSERT_EQ(symlink(path("file").c_str(), path("link").c_str()), 0);
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("socket");
  // sun_path is a short fixed array, so a long TMPDIR fails here. "Less than" leaves room for the
  // terminating zero, which copy() does not write but the zeroed address supplies.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  // bind creates the socket's entry in the directory; no listening is needed.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  struct Case {
    std::string path;
    InputFileStatus status;
    // The errno value, or 0 when the path could be examined and only its kind decides.
    int systemError;
    std::string message;
  };
  const Case cases[] = {
      {path("file"), InputFileStatus::kRegular, 0, ""},
      {path("link"), InputFileStatus::kRegular, 0, ""},
      {dir_, InputFileStatus::kNotRegular, 0, "not a regular file (a directory)"},
      {path("fifo"), InputFileStatus::kNotRegular, 0, "not a regular file (a FIFO)"},
      {"/dev/zero", InputFileStatus::kNotRegular, 0, "not a regular file (a character device)"},
      {socketPath, InputFileStatus::kNotRegular, 0, "not a regular file (a socket)"},
      {path("absent"), InputFileStatus::kSystemError, ENOENT, "No such file or directory"},
      {path("file") + "/below", InputFileStatus::kSystemError, ENOTDIR, "Not a directory"},
      {"", InputFileStatus::kSystemError, ENOENT, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const quarvel::InputFileCheck check = quarvel::checkRegularFile(c.path);
    EXPECT_EQ(check.status, c.status) << c.path;
    EXPECT_EQ(static_cast<bool>(check), c.status == InputFileStatus::kRegular) << c.path;
    EXPECT_EQ(check.systemError, c.systemError) << c.path;
    EXPECT_EQ(check.message, c.message) << c.path;
  }
  close(server);
}

TEST_F(RegularFileTest, AFileThatCannotBeOpenedGetsTheReason) {
  // Root may open a file of mode 0, so the expected refusal would not come.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold back a privileged user";
  std::FILE* file = std::fopen(path("file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(chmod(path("file").c_str(), 0), 0);
  // Examining the path would succeed even with mode 0; EACCES shows that the check also tries to
  // open the file.
  const quarvel::InputFileCheck check = quarvel::checkRegularFile(path("file"));
  EXPECT_EQ(check.status, InputFileStatus::kSystemError);
  EXPECT_EQ(check.systemError, EACCES);
  EXPECT_EQ(check.message, "Permission denied");
}

// The reader's own open refuses them as well, with its usual line, instead
// of blocking on a FIFO or reading /dev/zero without end.
TEST_F(RegularFileTest, TheReaderOpensOnlyRegularFiles) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  for (const std::string& input : {dir_, path("fifo"), std::string("/dev/zero")}) {
    // Opening has to refuse the path whether or not it would read the first event at once.
    for (bool readOnOpen : {true, false}) {
      autoRead = readOnOpen;
      testsupport::CapturedOutput output;
      EXPECT_FALSE(openKovoEventFile(input.c_str())) << input;
      EXPECT_EQ(output.err(),
                "quarvel - openKovoEventFile() - opening kovo event file " + input + " failed!!\n");
      closeKovoEventFile();
    }
  }
  // autoRead is a global of the reader; later tests in the same program must not inherit the last
  // false.
  autoRead = true;
}

}  // namespace
}  // namespace test_regular_file
