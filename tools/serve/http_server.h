// The event browser's HTTP server: the page, and a read-only JSON interface
// to the runs of a catalog. Every request must come with the served address
// in its Host header and, unless switched off, with the access token.
#ifndef QUARVEL_TOOLS_SERVE_HTTP_SERVER_H
#define QUARVEL_TOOLS_SERVE_HTTP_SERVER_H

#include <memory>
#include <string>

#include "tools/serve/run_catalog.h"

namespace quarvel_serve {

struct ServerSettings {
  std::string host = "127.0.0.1";
  int port = 0;       // 0: a free port
  std::string token;  // empty: no token asked for
};

class HttpServer {
 public:
  HttpServer(RunCatalog& catalog, ServerSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address; false, with `error` set, when it cannot.
  bool bind(std::string& error);
  // The port bound.
  int port() const { return port_; }
  // The address to open in a browser, with the token.
  std::string url() const;
  // Serves until stop() is called.
  void serve();
  // Ends serve(); callable from any thread.
  void stop();

 private:
  class Routes;
  RunCatalog& catalog_;
  ServerSettings settings_;
  int port_ = 0;
  std::unique_ptr<Routes> routes_;
};

// A token of 128 random bits in hexadecimal.
std::string newAccessToken();

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_HTTP_SERVER_H
