// quarvel serve PATH...: the event browser in the web browser, on an HTTP
// server of the tool's own, until Ctrl-C.
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/record_output.h"
#include "tools/serve/http_server.h"
#include "tools/serve/run_catalog.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

struct ServeOptions {
  std::vector<std::string> paths;
  std::string host = "127.0.0.1";
  int port = 0;
  bool noToken = false;
};

int runServe(const ServeOptions& options) {
  // The rows' UTC times are counted with it; it is read once, here.
  if (!leapSecondsReadable()) return kExitFailure;
  // Ctrl-C and termination are taken by one thread, which stops the server;
  // every other thread, the server's own among them, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A browser that goes away mid-answer must not end the server.
  signal(SIGPIPE, SIG_IGN);

  quarvel_serve::RunCatalog catalog;
  for (const std::string& path : options.paths) {
    std::string error;
    if (!catalog.add(path, error)) {
      toolErr() << "quarvel: " << error << std::endl;
      return kExitFailure;
    }
  }
  quarvel_serve::ServerSettings settings;
  settings.host = options.host;
  settings.port = options.port;
  if (!options.noToken) settings.token = quarvel_serve::newAccessToken();
  quarvel_serve::HttpServer server(catalog, settings);
  std::string error;
  if (!server.bind(error)) {
    reportError("serve", error);
    return kExitFailure;
  }
  const size_t runs = catalog.size();
  toolOut() << "serving " << runs << " run file" << (runs == 1 ? "" : "s") << " from "
            << options.paths.size() << " path" << (options.paths.size() == 1 ? "" : "s")
            << "; Ctrl-C stops" << std::endl;
  toolOut() << "open " << server.url() << std::endl;

  std::thread stopper([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  });
  server.serve();
  // serve() also ends when listening fails; the stopper then still waits.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  toolOut() << "stopped" << std::endl;
  return kExitSuccess;
}

}  // namespace

Command addServeCommand(CLI::App& app) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* command = app.add_subcommand(
      "serve",
      "Serves run files to the web browser: runs with their summary, the event table, each "
      "event's stations and traces, run-level plots, and runs still being written as they "
      "grow. Read-only; Ctrl-C stops it.");
  command->add_option("PATH", options->paths, "run files, and directories of run files")
      ->required();
  command->add_option("--host", options->host, "address to listen on (default 127.0.0.1)");
  command->add_option("--port", options->port, "port to listen on (default: a free one)")
      ->check(CLI::Range(0, 65535));
  command->add_flag("--no-token", options->noToken,
                    "ask for no access token (anyone who can reach the address sees the runs)");
  return {command, [options] { return runServe(*options); }};
}

}  // namespace quarvel_tool
