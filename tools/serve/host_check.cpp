/*
 * Lists the accepted Host values by joining each name to the port, adding the names alone on port
 * 80.
 */
#include "tools/serve/host_check.h"

namespace quarvel_serve {

namespace {

constexpr int kDefaultHttpPort = 80;

}  // namespace

std::vector<std::string> allowedHosts(const std::string& host, int port) {
  std::vector<std::string> names = {host, "127.0.0.1", "localhost"};
  // A Host header writes an IPv6 address in brackets, so ::1 at port 8080 must match as
  // [::1]:8080.
  if (host.find(':') != std::string::npos) names.push_back("[" + host + "]");
  std::vector<std::string> allowed;
  for (const std::string& name : names) allowed.push_back(name + ":" + std::to_string(port));
  if (port == kDefaultHttpPort) {
    for (const std::string& name : names) {
      // An IPv6 address without brackets is no Host header.
      if (name.find(':') == std::string::npos || name.front() == '[') allowed.push_back(name);
    }
  }
  return allowed;
}

}  // namespace quarvel_serve
