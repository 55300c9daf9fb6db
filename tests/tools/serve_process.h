// A `quarvel serve` child process for the tests of the event browser: it is
// started on a free port of 127.0.0.1, its printed address is read, and it is
// stopped with SIGINT as Ctrl-C would. Plain HTTP requests go to it through
// a socket of their own, so that request lines reach it exactly as written.
#ifndef QUARVEL_TESTS_TOOLS_SERVE_PROCESS_H
#define QUARVEL_TESTS_TOOLS_SERVE_PROCESS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace clitest {

struct HttpAnswer {
  int status = 0;                              // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class ServeProcess {
 public:
  // Starts `quarvel serve args...` and waits for its address line; the test
  // fails when none comes.
  explicit ServeProcess(const std::vector<std::string>& args);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }
  // The lines printed at the start.
  const std::vector<std::string>& banner() const { return banner_; }

  // GET `target` with the token, unless `withToken` is false.
  HttpAnswer get(const std::string& target, bool withToken = true) const;
  // A request written as given: `head` is the request line and headers
  // without the final blank line.
  HttpAnswer raw(const std::string& head) const;

  // A connection to the server that has sent `bytes` and is left open: its
  // descriptor, or -1.
  int connection(const std::string& bytes) const;

  pid_t pid() const { return child_; }

  // Sends SIGINT and waits; the exit status, and what was printed after the
  // banner, go to the arguments.
  void stop(int& status, std::string& rest);

 private:
  pid_t child_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  std::string token_;
  std::string url_;
  std::vector<std::string> banner_;
};

}  // namespace clitest

#endif  // QUARVEL_TESTS_TOOLS_SERVE_PROCESS_H
