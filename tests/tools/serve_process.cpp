/*
 * Runs the command-line tool's `serve` as a child process and speaks HTTP to it over plain
 * sockets. The constructor reads the child's output through a pipe until the address line matches,
 * which yields the port and token that later requests need. A GET is built as text, sent on a
 * fresh connection and read until the server closes it, then split into status, headers and body.
 * The pipe stays open after the banner, so that stopping the child can collect what it printed
 * later; the destructor stops a child that is still running.
 */
#include "tests/tools/serve_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <regex>

namespace clitest {

namespace {

// One limit for the whole banner, not for each line: the constructor sets a single deadline and
// passes it to every read.
constexpr int kStartTimeoutMs = 20000;

// Reads one line from `fd` within the time left; false when none came.
bool readLine(int fd, std::string& line, std::chrono::steady_clock::time_point deadline) {
  line.clear();
  char c = 0;
  while (true) {
    // Worked out anew on each pass, so a child that prints slowly, byte by byte, cannot stretch
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd wait = {fd, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the deadline test, which decides whether
    // to give up.
    if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    // One byte at a time, so nothing after the newline is taken from the pipe; later output stays
    // there for stop().
    const ssize_t got = read(fd, &c, 1);
    if (got <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Text without a complete head or an HTTP/1.1 status line gives the default answer, whose status
// is 0. The body is taken as it came, with no decoding of transfer encodings.
HttpAnswer parseAnswer(const std::string& text) {
  HttpAnswer answer;
  const size_t headEnd = text.find("\r\n\r\n");
  if (headEnd == std::string::npos || text.compare(0, 9, "HTTP/1.1 ") != 0) return answer;
  answer.status = std::stoi(text.substr(9, 3));
  size_t at = text.find("\r\n") + 2;
  while (at < headEnd) {
    // The last header line ends where the blank line begins, at headEnd, so this search finds an
    // end for every line before it.
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      answer.headers[lower(line.substr(0, colon))] =
          line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end + 2;
  }
  answer.body = text.substr(headEnd + 4);
  return answer;
}

}  // namespace

ServeProcess::ServeProcess(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> words = {QUARVEL_CLI_PATH, "serve"};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of `words`, which must not change or go away before execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  child_ = fork();
  if (child_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  // The parent must give up its write end, or reads from the pipe would not see end of file when
  // the child exits.
  close(out[1]);
  outFd_ = out[0];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  std::string line;
  static const std::regex address(R"(open (http://127\.0\.0\.1:(\d+)/(\?token=([0-9a-f]+))?))");
  // If the lines end or time runs out before a match, port_ stays 0 and started() is false.
  while (readLine(outFd_, line, deadline)) {
    banner_.push_back(line);
    std::smatch match;
    if (std::regex_match(line, match, address)) {
      url_ = match[1];
      port_ = std::stoi(match[2]);
      token_ = match[4];
      break;
    }
  }
}

ServeProcess::~ServeProcess() {
  // stop() sets child_ to -1, so a child the test has already stopped is not signalled again.
  if (child_ > 0) {
    int status = 0;
    std::string rest;
    stop(status, rest);
  }
  if (outFd_ >= 0) close(outFd_);
}

HttpAnswer ServeProcess::get(const std::string& target, bool withToken) const {
  std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_);
  if (withToken && !token_.empty()) head += "\r\nAuthorization: token " + token_;
  return raw(head);
}

// The caller owns the returned descriptor and must close it. A failed send still returns it, since
// the server may have answered before it closed.
int ServeProcess::connection(const std::string& bytes) const {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(sock);
    return -1;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a SIGPIPE
    // that would end the test process.
    const ssize_t n = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sock;
}

HttpAnswer ServeProcess::raw(const std::string& head) const {
  // Asking the server to close marks the end of the answer, as the loop below reads to end of
  // stream and does not look at Content-Length.
  const int sock = connection(head + "\r\nConnection: close\r\n\r\n");
  if (sock < 0) return {};
  std::string received;
  char buffer[65536];
  while (true) {
    pollfd wait = {sock, POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole answer; after a timeout, whatever has
    // arrived is parsed.
    if (poll(&wait, 1, 20000) <= 0) break;
    const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  close(sock);
  return parseAnswer(received);
}

void ServeProcess::stop(int& status, std::string& rest) {
  status = -1;
  if (child_ <= 0) return;
  kill(child_, SIGINT);
  char buffer[4096];
  ssize_t got = 0;
  // Draining comes before waitpid: a child blocked on a full pipe could not exit, and both sides
  // would wait. The loop ends when the write end is closed.
  while ((got = read(outFd_, buffer, sizeof buffer)) > 0)
    rest.append(buffer, static_cast<size_t>(got));
  int waited = 0;
  while (waitpid(child_, &waited, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and is reported as -1.
  status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  child_ = -1;
}

}  // namespace clitest
