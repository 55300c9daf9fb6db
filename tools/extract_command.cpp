// quarvel extract IN -o OUT [selections]: copies chosen events into a new
// file through the library's extraction, then reads the new file back.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/number_lists.h"
#include "tools/output_file.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

struct ExtractOptions {
  std::string input;
  std::string output;
  std::string events;    // list of event identifiers
  int every = 1;         // every N-th event of the file, counted from the first
  std::string stations;  // list of station identifiers
  std::string from;      // GPS times in seconds, checked by gpsTimeCheck
  std::string to;
};

struct Selection {
  std::optional<int64_t> from;  // nanoseconds on the GPS scale
  std::optional<int64_t> to;
  std::set<long> events;
  std::set<long> requested;  // events named one by one: they must be in the input
  std::set<long> stations;
};

// One event copied: where it lies in the input, and its identifier.
struct Copied {
  int id;
  long begin;
  long length;
};

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool hasStation(const std::set<long>& stations) {
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    if (stations.count(lsIdStation(block->LS_id)) != 0) return true;
  }
  return false;
}

bool selected(const ExtractOptions& options, const Selection& selection, int index) {
  if (index % options.every != 0) return false;
  if (!options.events.empty() && selection.events.count(getKovoEventEventId()) == 0) return false;
  if (selection.from || selection.to) {
    const int64_t time =
        static_cast<int64_t>(getKovoEventGPSSeconds()) * 1000000000LL + getKovoEventNanoSeconds();
    if (selection.from && time < *selection.from) return false;
    if (selection.to && time > *selection.to) return false;
  }
  if (!options.stations.empty() && !hasStation(selection.stations)) return false;
  return true;
}

bool readAt(FILE* file, long offset, std::vector<unsigned char>& bytes) {
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Reads the new file back: with the reader, event by event in the order
// copied, and byte for byte against the input. Empty when all agree.
std::string verify(const std::string& input, const std::string& written,
                   const std::vector<Copied>& copied) {
  long expectedSize = KOVO_FILE_HEADER_BYTES;
  for (const Copied& event : copied) expectedSize += event.length;
  RunFile output;
  if (!output.open(written)) return "reading it back: " + output.error();
  if (output.size() != static_cast<uint64_t>(expectedSize)) {
    return "it has " + std::to_string(output.size()) + " bytes, expected " +
           std::to_string(expectedSize);
  }
  size_t index = 0;
  while (output.next()) {
    if (index >= copied.size() || getKovoEventEventId() != copied[index].id) {
      return "reading it back: event " + std::to_string(getKovoEventEventId()) + " at position " +
             std::to_string(index) + " was not copied there";
    }
    ++index;
  }
  if (!output.error().empty()) return "reading it back: " + output.error();
  if (index != copied.size()) {
    return "reading it back: " + std::to_string(index) + " events instead of " +
           std::to_string(copied.size());
  }
  output.close();

  FILE* in = std::fopen(input.c_str(), "rb");
  FILE* out = std::fopen(written.c_str(), "rb");
  std::string problem;
  long offset = KOVO_FILE_HEADER_BYTES;
  std::vector<unsigned char> original;  // kept from event to event
  std::vector<unsigned char> copy;
  for (const Copied& event : copied) {
    original.resize(static_cast<size_t>(event.length));
    copy.resize(static_cast<size_t>(event.length));
    if (in == nullptr || out == nullptr || !readAt(in, event.begin, original) ||
        !readAt(out, offset, copy)) {
      problem = "cannot compare it with the input";
      break;
    }
    if (original != copy) {
      problem = "event " + std::to_string(event.id) + " differs from the input";
      break;
    }
    offset += event.length;
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr) std::fclose(out);
  return problem;
}

// Leaves no half-written or unverified file behind.
int failed(OutputFile& output, const std::string& subject, const std::string& what) {
  closeKovoEventExtraction();
  output.discard();
  reportError(subject, what);
  return kExitFailure;
}

// The extraction file's size so far; the library's own count stops at
// INT_MAX bytes.
long long extractedSize() {
  if (exfile == nullptr) return -1;
  struct stat info;
  return fstat(fileno(exfile), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

int runExtract(const ExtractOptions& options) {
  Selection selection;
  if (!options.events.empty()) {
    parseNumberList(options.events, INT32_MIN, INT32_MAX, selection.events, &selection.requested);
  }
  if (!options.stations.empty()) {
    parseNumberList(options.stations, 0, 255, selection.stations);
  }
  int64_t nanoseconds = 0;
  if (!options.from.empty() && parseGpsTime(options.from, nanoseconds))
    selection.from = nanoseconds;
  if (!options.to.empty() && parseGpsTime(options.to, nanoseconds)) selection.to = nanoseconds;
  if (selection.from && selection.to && *selection.from > *selection.to) {
    reportError("--from", "is later than --to; no event could be chosen");
    return kExitUsage;
  }
  if (sameFile(options.input, options.output)) {
    reportError(options.output, "is the input file; give another output");
    return kExitUsage;
  }

  RunFile input;
  if (!input.open(options.input)) {
    reportError(options.input, input.error());
    return kExitFailure;
  }
  OutputFile output;
  if (!output.open(options.output)) {
    reportError(options.output, output.error());
    return kExitFailure;
  }
  errno = 0;
  if (!initKovoEventExtraction(output.temporaryPath().c_str())) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "cannot be written";
    return failed(output, options.output, "cannot write: " + reason);
  }
  std::vector<Copied> copied;
  std::set<long> present;  // identifiers of the input's events
  int index = 0;
  while (input.next()) {
    const int current = index++;
    const int id = getKovoEventEventId();
    present.insert(id);
    if (!selected(options, selection, current)) continue;
    const long length = getKovoEventLength();
    const long begin = input.eventBegin();
    const long long before = extractedSize();
    errno = 0;
    const bool copiedWhole = extractKovoEventToFile() && before >= 0 &&
                             extractedSize() == before + static_cast<long long>(length);
    if (!copiedWhole) {
      // A failed write leaves the system's reason; an event whose bytes
      // cannot be taken from the input leaves none.
      if (errno != 0) {
        return failed(output, options.output,
                      "cannot write event " + std::to_string(id) + ": " + std::strerror(errno));
      }
      return failed(output, options.input,
                    "event " + std::to_string(id) + " at byte " + std::to_string(begin) +
                        " could not be copied");
    }
    copied.push_back({id, begin, length});
  }
  if (!input.error().empty()) return failed(output, options.input, input.error());
  const int total = input.eventsRead();
  input.close();
  closeKovoEventExtraction();

  const std::string problem = verify(options.input, output.temporaryPath(), copied);
  if (!problem.empty()) return failed(output, options.output, output.naming(problem));
  if (!output.commit()) return failed(output, options.output, output.error());

  toolOut() << "extracted " << copied.size() << " of " << total << " events from " << options.input
            << " to " << options.output << std::endl;

  // Events asked for one by one that the input does not hold; a range only
  // chooses among the events there are.
  std::string missing;
  int missingCount = 0;
  for (long id : selection.requested) {
    if (present.count(id) != 0) continue;
    if (++missingCount <= 10) missing += (missing.empty() ? "" : ", ") + std::to_string(id);
  }
  if (missingCount > 0) {
    if (missingCount > 10) missing += " and " + std::to_string(missingCount - 10) + " more";
    reportError(options.input, "no event with identifier " + missing);
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

Command addExtractCommand(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract",
      "Copies chosen events byte for byte into a new run file, reads it back and reports the "
      "count. Without selections every event is copied; several selections must all hold.");
  command->add_option("IN", options->input, "run file to copy from")->required();
  command->add_option("-o,--output", options->output, "new run file")->required();
  command->add_option("--events", options->events, "event identifiers, e.g. 1,4,10-20")
      ->check(numberListCheck(INT32_MIN, INT32_MAX));
  command->add_option("--every", options->every, "every N-th event of the file, from the first")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--stations", options->stations,
                   "events with a block of any of these stations (LSIDs), e.g. 3,7")
      ->check(numberListCheck(0, 255));
  command->add_option("--from", options->from, "events at or after this GPS time (seconds)")
      ->check(gpsTimeCheck());
  command->add_option("--to", options->to, "events at or before this GPS time (seconds)")
      ->check(gpsTimeCheck());
  return {command, [options] { return runExtract(*options); }};
}

}  // namespace quarvel_tool
