// The Host headers the server takes, against DNS rebinding: the address it
// listens on, or 127.0.0.1 and localhost, at its port. A browser names no
// port for the default one of HTTP, so on port 80 the names alone are taken
// too.
#ifndef QUARVEL_TOOLS_SERVE_HOST_CHECK_H
#define QUARVEL_TOOLS_SERVE_HOST_CHECK_H

#include <string>
#include <vector>

namespace quarvel_serve {

// The Host headers taken by a server listening on `host` (a name or an
// address, IPv6 ones without brackets) at `port`.
std::vector<std::string> allowedHosts(const std::string& host, int port);

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_HOST_CHECK_H
