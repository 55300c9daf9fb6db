#include "tools/serve/http_server.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include <httplib.h>

#include "format/hardware_types.h"
#include "format/trigger_kinds.h"
#include "tools/hardware_names.h"
#include "tools/npy_file.h"
#include "tools/serve/connection_pool.h"
#include "tools/serve/event_extraction.h"
#include "tools/serve/host_check.h"
#include "tools/serve/page_assets.h"
#include "tools/serve/request_checks.h"
#include "tools/trace_csv.h"

namespace quarvel_serve {

namespace {

constexpr size_t kMostRowsPerPage = 500;
constexpr size_t kMostExtractedEvents = 10000;
constexpr int kMostPlotBins = 2000;
constexpr int64_t kMostNumber = 999999999;
// The cookie's name holds the port: a browser keeps cookies per host, not
// per port, and a second server's token would replace the first one's.
constexpr const char* kTokenCookie = "quarvel_token_";
constexpr size_t kFileChunk = 1 << 16;
constexpr std::chrono::milliseconds kPagePatience(500);
// Threads for connections at most: far more than browsers and scripts keep
// open at once, far fewer than the descriptors a process may have.
constexpr size_t kMostConnectionThreads = 128;

// A request answered early with a status and a message.
struct Refusal {
  int status;
  std::string message;
};

void sendJson(httplib::Response& response, const Record& body, int status = 200) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(quarvel_tool::jsonLine(body), "application/json; charset=utf-8");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  Record body;
  body["error"] = message;
  sendJson(response, body, status);
}

bool sameText(const std::string& a, const std::string& b) {
  // Takes as long for every wrong token of the same length.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  std::istringstream cookies(header);
  std::string item;
  while (std::getline(cookies, item, ';')) {
    const size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    item = item.substr(start);
    if (item.compare(0, name.size() + 1, name + "=") == 0) return item.substr(name.size() + 1);
  }
  return "";
}

// Whether the raw request target tries to climb out or hide a separator.
bool suspiciousTarget(const std::string& target) {
  std::string lowered = target.substr(0, target.find('?'));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::vector<std::string> kRefused = {"..",  "//",  "\\",  "%2e",
                                                    "%2f", "%5c", "%00", "%25"};
  if (lowered.empty() || lowered[0] != '/') return true;
  for (const std::string& refused : kRefused) {
    if (lowered.find(refused) != std::string::npos) return true;
  }
  return false;
}

std::multimap<std::string, std::string> queryOf(const httplib::Request& request) {
  std::multimap<std::string, std::string> values(request.params.begin(), request.params.end());
  values.erase("token");
  return values;
}

// The bits of the hardware types named `name`, as the index keeps them: one
// type, old spellings taken too, or every type without a name of its own
// for "unknown", which is how summaries count them.
std::optional<uint8_t> hardwareTypesNamed(const std::string& name) {
  if (name == quarvel::format::kUnknownHardwareName) {
    uint8_t bits = 0;
    for (int type = 0; type < 8; ++type) {
      if (!quarvel::format::isKnownHardwareType(type)) bits |= static_cast<uint8_t>(1u << type);
    }
    return bits;
  }
  const auto& types = quarvel_tool::hardwareTypesOnInput();
  const auto found = types.find(name);
  if (found == types.end()) return std::nullopt;
  return static_cast<uint8_t>(1u << (found->second & 7));
}

std::vector<std::string> hardwareChoices() {
  std::vector<std::string> names;
  for (const auto& [name, type] : quarvel_tool::hardwareTypes()) names.push_back(name);
  names.push_back(quarvel::format::kUnknownHardwareName);
  return names;
}

Record stationRecord(const StationView& station, bool withTraces) {
  Record record = station.record;
  // The present channels, in the order of the traces.
  record["channels"] = station.channels;
  if (withTraces) {
    Record traces = Record::array();
    for (const std::vector<uint16_t>& trace : station.traces) traces.push_back(trace);
    record["traces"] = traces;
    record["trace_error"] =
        station.traceError.empty() ? Record(nullptr) : Record(station.traceError);
  }
  return record;
}

// Why `host` and `port` cannot be listened on, found by trying once more,
// as the HTTP library does not say; empty when the second try succeeds.
std::string listenFailure(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) return gai_strerror(resolved);
  std::string reason;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int sock =
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (sock < 0) {
      reason = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool listening =
        ::bind(sock, address->ai_addr, address->ai_addrlen) == 0 && listen(sock, 1) == 0;
    if (!listening) reason = std::strerror(errno);
    close(sock);
    if (listening) {
      reason.clear();
      break;
    }
  }
  freeaddrinfo(found);
  return reason;
}

// Shuts down the sockets of the connections to `port`, which the HTTP
// library keeps to itself, so that a thread waiting on one, for a client that
// stopped reading among them, ends at once. They are not closed: their
// threads close them, so that no descriptor is closed twice.
void shutDownConnections(int port) {
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return;
  while (const dirent* entry = readdir(descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(descriptors)) continue;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      continue;
    }
    int localPort = -1;
    if (address.ss_family == AF_INET) {
      localPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    } else if (address.ss_family == AF_INET6) {
      localPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    length = sizeof address;
    if (localPort == port &&
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
  }
  closedir(descriptors);
}

}  // namespace

std::string newAccessToken() {
  std::random_device source;
  std::string token;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    uint32_t bits = source();
    for (int d = 0; d < 8; ++d, bits >>= 4) token += kDigits[bits & 0xF];
  }
  return token;
}

// The library's server, whose listening socket queues more connections not
// yet accepted than the library's 5: a client whose connection finds the
// queue full is dropped and tries again only a second later.
class Listener : public httplib::Server {
 public:
  bool lengthenQueue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

class HttpServer::Routes {
 public:
  Routes(RunCatalog& catalog, const ServerSettings& settings)
      : catalog_(catalog), settings_(settings) {}

  void install(int port) {
    cookieName_ = kTokenCookie + std::to_string(port);
    allowedHosts_ = allowedHosts(settings_.host, port);
    server.set_payload_max_length(4096);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_max_count(1000);
    server.new_task_queue = [] { return new ConnectionPool(kMostConnectionThreads); };
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          // Byte ranges are not served, as a server may choose: the library
          // cut every answer into them, JSON and errors with status 200 or
          // 404 too, and gave a range past the end of a download a length
          // that had wrapped. The request is the library's own, not const.
          const_cast<httplib::Request&>(request).ranges.clear();
          response.set_header("Accept-Ranges", "none");
          const std::optional<Refusal> refusal = check(request, response);
          if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
          sendError(response, refusal->status, refusal->message);
          return httplib::Server::HandlerResponse::Handled;
        });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
          std::string message = "internal error";
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& caught) {
            message += std::string(": ") + caught.what();
          } catch (...) {
          }
          sendError(response, 500, message);
        });
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
      if (!response.body.empty()) return;
      if (response.status == 404) {
        sendError(response, 404, "no such page or resource: " + request.path);
      } else if (response.status == 413) {
        sendError(response, 413, "the request is too large");
      } else if (response.status == 414) {
        sendError(response, 414, "the request line is too long");
      } else if (response.status == 416) {
        sendError(response, 416, "the Range header cannot be read (and ranges are not served)");
      } else {
        sendError(response, response.status, "the request cannot be handled");
      }
    });

    guarded(R"(/)", [this](auto& q, auto& r, auto&) { page(q, r); });
    guarded(R"(/runs/\d{1,9}(?:/events/\d{1,12}(?:/(?:stations|blocks)/\d{1,3})?)?)",
            [this](auto& q, auto& r, auto&) { page(q, r); });
    guarded(R"(/static/([A-Za-z0-9_.-]{1,64}))", [this](auto& q, auto& r, auto& m) {
      Parameters(queryOf(q), {});
      asset(r, m[1]);
    });
    guarded(R"(/api/runs)", [this](auto& q, auto& r, auto&) {
      Parameters(queryOf(q), {});
      catalog_.refresh();
      Record runs = Record::array();
      for (const auto& run : catalog_.runs()) runs.push_back(run->summary());
      Record body;
      body["runs"] = runs;
      sendJson(r, body);
    });
    guarded(R"(/api/runs/(\d{1,9}))", [this](auto& q, auto& r, auto& m) {
      Parameters(queryOf(q), {});
      sendJson(r, run(m[1])->summary());
    });
    guarded(R"(/api/runs/(\d{1,9})/events)", [this](auto& q, auto& r, auto& m) {
      const auto found = run(m[1]);
      const EventQuery query = eventQuery(q);
      // While the index is still built, the first pages wait a little for
      // their events rather than come back short.
      found->waitForEvents(query.offset + query.limit, kPagePatience);
      sendJson(r, found->events(query));
    });
    guarded(R"(/api/runs/(\d{1,9})/plots)", [this](auto& q, auto& r, auto& m) {
      const Parameters parameters(queryOf(q), {"bins"});
      const auto found = run(m[1]);
      sendJson(r, found->plots(static_cast<int>(parameters.number("bins", 1, kMostPlotBins, 200))));
    });
    guarded(R"(/api/runs/(\d{1,9})/events/(\d{1,12}))", [this](auto& q, auto& r, auto& m) {
      const Parameters parameters(queryOf(q), {"traces"});
      const bool withTraces = parameters.choice("traces", {"0", "1"}, "1") == "1";
      eventView(r, m[1], m[2], withTraces);
    });
    guarded(R"(/api/runs/(\d{1,9})/events/(\d{1,12})/stations/(\d{1,3})/trace\.(npy|csv))",
            [this](auto& q, auto& r, auto& m) {
              Parameters(queryOf(q), {});
              traceDownload(r, m[1], m[2], BlockChoice{false, m[3]}, m[4]);
            });
    // A block by its position in the event, as one station may send two.
    guarded(R"(/api/runs/(\d{1,9})/events/(\d{1,12})/blocks/(\d{1,3})/trace\.(npy|csv))",
            [this](auto& q, auto& r, auto& m) {
              Parameters(queryOf(q), {});
              traceDownload(r, m[1], m[2], BlockChoice{true, m[3]}, m[4]);
            });
    guarded(R"(/api/runs/(\d{1,9})/extract)", [this](auto& q, auto& r, auto& m) {
      const Parameters parameters(queryOf(q), {"events"});
      extract(r, m[1], parameters.numberList("events", 0, kMostNumber, kMostExtractedEvents));
    });
  }

  Listener server;

 private:
  using Handler =
      std::function<void(const httplib::Request&, httplib::Response&, const httplib::Match&)>;

  // A GET route whose bad parameters and missing runs become 4xx answers.
  void guarded(const std::string& pattern, Handler handler) {
    server.Get(pattern, [handler](const httplib::Request& request, httplib::Response& response) {
      try {
        handler(request, response, request.matches);
      } catch (const ParameterError& error) {
        sendError(response, 400, error.message());
      } catch (const Refusal& refusal) {
        sendError(response, refusal.status, refusal.message);
      }
    });
  }

  std::optional<Refusal> check(const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    if (std::find(allowedHosts_.begin(), allowedHosts_.end(), host) == allowedHosts_.end()) {
      return Refusal{403, "refused: the Host header names another address than the one served"};
    }
    if (suspiciousTarget(request.target)) {
      return Refusal{400,
                     "refused: the request path may not hold '..', '//', backslashes or encoded "
                     "dots and separators"};
    }
    if (request.method != "GET" && request.method != "HEAD") {
      return Refusal{405, "refused: the server is read-only and answers GET requests only"};
    }
    if (settings_.token.empty()) return std::nullopt;
    const std::string given = request.get_param_value("token");
    std::string authorization = request.get_header_value("Authorization");
    const std::string prefix = "token ";
    if (authorization.compare(0, prefix.size(), prefix) == 0) {
      authorization = authorization.substr(prefix.size());
    } else {
      authorization.clear();
    }
    const std::string cookie = cookieValue(request.get_header_value("Cookie"), cookieName_);
    if (sameText(given, settings_.token)) {
      // The page's own requests then carry the token in the cookie.
      response.set_header("Set-Cookie", cookieName_ + "=" + settings_.token +
                                            "; Path=/; HttpOnly; SameSite=Strict");
      return std::nullopt;
    }
    if (sameText(authorization, settings_.token) || sameText(cookie, settings_.token)) {
      return std::nullopt;
    }
    return Refusal{401, given.empty() && authorization.empty() && cookie.empty()
                            ? "an access token is required: open the address quarvel serve "
                              "printed, with its ?token="
                            : "wrong access token"};
  }

  std::shared_ptr<RunIndex> run(const std::string& id) {
    const std::shared_ptr<RunIndex> found = catalog_.find(id);
    if (!found) throw Refusal{404, "no run " + id + " is served"};
    return found;
  }

  size_t eventIndex(const RunIndex& run, const std::string& text) {
    const std::optional<int64_t> index = segmentNumber(text, kMostNumber);
    if (!index || static_cast<size_t>(*index) >= run.size()) {
      throw Refusal{404, "run " + run.id() + " has no event " + text +
                             " (events indexed: " + std::to_string(run.size()) + ")"};
    }
    return static_cast<size_t>(*index);
  }

  // A failed read of indexed events: the file has gone, or cannot be read there.
  [[noreturn]] void readFailure(const RunIndex& run, const std::string& error) {
    struct stat info;
    if (stat(run.path().c_str(), &info) != 0) {
      throw Refusal{410, "the run file " + run.id() + " has gone: " + error};
    }
    throw Refusal{422, error};
  }

  void page(const httplib::Request& request, httplib::Response& response) {
    Parameters(queryOf(request), {});
    asset(response, "index.html");
  }

  void asset(httplib::Response& response, const std::string& name) {
    const PageAsset* found = findPageAsset(name);
    if (found == nullptr) throw Refusal{404, "no such page or resource: /static/" + name};
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(std::string(found->bytes), std::string(found->contentType).c_str());
  }

  EventQuery eventQuery(const httplib::Request& request) {
    const Parameters parameters(queryOf(request), {"offset", "limit", "sort", "order", "from", "to",
                                                   "station", "hardware", "trigger"});
    EventQuery query;
    query.offset = static_cast<size_t>(parameters.number("offset", 0, kMostNumber, 0));
    query.limit = static_cast<size_t>(parameters.number("limit", 1, kMostRowsPerPage, 50));
    const std::string sort = parameters.choice(
        "sort", {"event_index", "event_id", "gps_time_ns", "ls_count"}, "event_index");
    query.sort = sort == "event_id"      ? SortKey::EventId
                 : sort == "gps_time_ns" ? SortKey::Time
                 : sort == "ls_count"    ? SortKey::Stations
                                         : SortKey::Index;
    query.descending = parameters.choice("order", {"asc", "desc"}, "asc") == "desc";
    query.fromNs = parameters.gpsTime("from");
    query.toNs = parameters.gpsTime("to");
    if (query.fromNs && query.toNs && *query.fromNs > *query.toNs) {
      throw ParameterError("'from' is later than 'to'");
    }
    if (const auto station = parameters.number("station", 0, 255)) {
      query.station = static_cast<int>(*station);
    }
    if (const std::optional<std::string> name = parameters.text("hardware")) {
      query.hardware = hardwareTypesNamed(*name);
      if (!query.hardware) parameters.choice("hardware", hardwareChoices(), "");
    }
    if (const std::optional<std::string> name = parameters.text("trigger")) {
      // The old spellings with hyphens are taken too.
      const auto kind = quarvel::format::triggerKindNamed(*name);
      const int bit = kind ? static_cast<int>(*kind) : quarvel::format::kEventTriggerKinds;
      if (bit >= quarvel::format::kEventTriggerKinds) {
        parameters.choice("trigger", eventTriggerKindNames(), "");
      }
      query.trigger = bit;
    }
    return query;
  }

  void eventView(httplib::Response& response, const std::string& runId, const std::string& text,
                 bool withTraces) {
    const auto found = run(runId);
    const size_t index = eventIndex(*found, text);
    EventView view;
    std::string error;
    if (!found->readEvent(index, withTraces, view, error)) readFailure(*found, error);
    Record body;
    body["run"] = found->id();
    body["event_index"] = index;
    body["previous"] = index > 0 ? Record(index - 1) : Record(nullptr);
    body["next"] = index + 1 < found->size() ? Record(index + 1) : Record(nullptr);
    body["event"] = view.record;
    Record stations = Record::array();
    for (const StationView& station : view.stations) {
      stations.push_back(stationRecord(station, withTraces));
    }
    body["stations"] = stations;
    sendJson(response, body);
  }

  // A station block of an event: the first of a station identifier, or
  // the one at a position (the stations table's station_index).
  struct BlockChoice {
    bool byPosition;
    std::string text;
  };

  void traceDownload(httplib::Response& response, const std::string& runId,
                     const std::string& eventText, const BlockChoice& choice,
                     const std::string& format) {
    const auto found = run(runId);
    const size_t index = eventIndex(*found, eventText);
    const std::optional<int64_t> number = segmentNumber(choice.text, choice.byPosition ? 999 : 255);
    if (!number) {
      throw Refusal{400, choice.byPosition ? "bad block " + choice.text + ": expected 0 to 999"
                                           : "bad station " + choice.text + ": expected 0 to 255"};
    }
    EventView view;
    std::string error;
    if (!found->readEvent(index, true, view, error)) readFailure(*found, error);
    auto station = view.stations.end();
    if (choice.byPosition) {
      if (*number >= static_cast<int64_t>(view.stations.size())) {
        throw Refusal{404, "event " + eventText + " of run " + runId + " has no block " +
                               std::to_string(*number) +
                               " (blocks: " + std::to_string(view.stations.size()) + ")"};
      }
      station = view.stations.begin() + *number;
    } else {
      station = std::find_if(view.stations.begin(), view.stations.end(), [&](const StationView& s) {
        return s.record.value("lsid", -1) == *number;
      });
      if (station == view.stations.end()) {
        throw Refusal{404,
                      "event " + eventText + " of run " + runId + " has no station " + choice.text};
      }
    }
    const std::string lsid =
        choice.byPosition ? std::to_string(station->record.value("lsid", -1)) : choice.text;
    const std::string position = std::to_string(*number);
    const std::string block =
        choice.byPosition ? "block " + position + " (station " + lsid + ")" : "station " + lsid;
    if (!station->traceError.empty()) throw Refusal{422, station->traceError};
    if (station->traces.empty()) {
      throw Refusal{404, block + " of event " + eventText + " carries no traces"};
    }
    std::ostringstream out;
    // The name tells the blocks of one station apart when asked for by position.
    const std::string name = "run" + runId + "_event" + eventText + "_station" + lsid +
                             (choice.byPosition ? "_block" + position : "");
    if (format == "npy") {
      quarvel_tool::writeNpy(out, station->traces);
      response.set_content(out.str(), "application/octet-stream");
    } else {
      quarvel_tool::writeTraceCsv(out, station->channels, station->traces);
      response.set_content(out.str(), "text/csv; charset=utf-8");
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + name + "." + format + "\"");
  }

  // The events at `positions` of the run, chosen by their positions: event
  // identifiers need not be unique in a file.
  void extract(httplib::Response& response, const std::string& runId,
               const std::set<long>& positions) {
    const auto found = run(runId);
    std::vector<std::pair<long, EventEntry>> entries;
    for (long position : positions) {
      const std::optional<EventEntry> entry = found->entry(static_cast<size_t>(position));
      if (!entry) {
        throw Refusal{404, "run " + runId + " has no event " + std::to_string(position) +
                               " (events indexed: " + std::to_string(found->size()) + ")"};
      }
      entries.emplace_back(position, *entry);
    }
    auto file = std::make_shared<ExtractedFile>();
    std::string error;
    if (!file->make(found->path(), positions, error)) readFailure(*found, error);
    if (!file->holds(entries, error)) throw Refusal{422, error};
    struct stat info;
    auto in = std::make_shared<std::ifstream>(file->path(), std::ios::binary);
    if (stat(file->path().c_str(), &info) != 0 || !*in) {
      throw Refusal{500, "the extracted file cannot be read"};
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"run" + runId + "_selection.kv\"");
    response.set_content_provider(
        static_cast<size_t>(info.st_size), "application/octet-stream",
        [file, in](size_t offset, size_t length, httplib::DataSink& sink) {
          std::vector<char> chunk(std::min(length, kFileChunk));
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          if (in->gcount() <= 0) return false;
          return sink.write(chunk.data(), static_cast<size_t>(in->gcount()));
        });
  }

  RunCatalog& catalog_;
  const ServerSettings& settings_;
  std::vector<std::string> allowedHosts_;
  std::string cookieName_;
};

HttpServer::HttpServer(RunCatalog& catalog, ServerSettings settings)
    : catalog_(catalog), settings_(std::move(settings)) {}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(std::string& error) {
  routes_ = std::make_unique<Routes>(catalog_, settings_);
  // Address reuse for a quick restart, but no port shared with another
  // server, as the library's default would allow.
  routes_->server.set_socket_options([](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (settings_.port == 0) {
    port_ = routes_->server.bind_to_any_port(settings_.host);
  } else {
    port_ = routes_->server.bind_to_port(settings_.host, settings_.port) ? settings_.port : -1;
  }
  if (port_ > 0 && !routes_->server.lengthenQueue()) port_ = -1;
  if (port_ <= 0) {
    const std::string reason = listenFailure(settings_.host, settings_.port);
    error = "cannot listen on " + settings_.host +
            (settings_.port == 0 ? "" : " port " + std::to_string(settings_.port)) +
            (reason.empty() ? "" : ": " + reason);
    return false;
  }
  routes_->install(port_);
  return true;
}

std::string HttpServer::url() const {
  const std::string host =
      settings_.host.find(':') != std::string::npos ? "[" + settings_.host + "]" : settings_.host;
  std::string url = "http://" + host + ":" + std::to_string(port_) + "/";
  if (!settings_.token.empty()) url += "?token=" + settings_.token;
  return url;
}

void HttpServer::serve() { routes_->server.listen_after_bind(); }

void HttpServer::stop() {
  // The listening socket first, so that no connection comes after.
  routes_->server.stop();
  // A download waiting for its extraction is not held up by it.
  stopExtractions();
  // The library then waits for every connection to end, and one whose client
  // stopped reading would hold it for the write timeout.
  shutDownConnections(port_);
}

}  // namespace quarvel_serve
