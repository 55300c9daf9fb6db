// quarvel extract IN -o OUT [selections]: copies chosen events into a new
// file through the library's extraction, then reads the new file back.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "run/run.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_positions.h"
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
  std::string indexes;   // list of positions in the file (tools/event_positions.h)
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
  std::set<long> indexes;    // every one must be in the input
  std::set<long> stations;
};

// One event copied: where it lies in the input, and its identifier.
struct Copied {
  int id;
  long begin;
  long length;
};

// What the walk through the input found.
struct Walked {
  std::vector<Copied> copied;
  std::set<long> present;  // identifiers of the input's events
  long events = 0;
};

// A failure to report: about which file, and what.
struct Failure {
  std::string subject;
  std::string what;
};

bool hasStation(const std::set<long>& stations) {
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    if (stations.count(lsIdStation(block->LS_id)) != 0) return true;
  }
  return false;
}

// Whether the reader's current event, at position `index` of the input, is
// chosen.
bool selected(const ExtractOptions& options, const Selection& selection, long index) {
  if (index % options.every != 0) return false;
  if (!options.indexes.empty() && selection.indexes.count(index) == 0) return false;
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

// Copies the reader's current event, which begins at byte `begin` of the
// input, through the library's extraction.
std::optional<Failure> copyCurrent(const ExtractOptions& options, long begin,
                                   std::vector<Copied>& copied) {
  const int id = getKovoEventEventId();
  const long length = getKovoEventLength();
  const long long before = extractedSize();
  errno = 0;
  const bool copiedWhole = extractKovoEventToFile() && before >= 0 &&
                           extractedSize() == before + static_cast<long long>(length);
  if (!copiedWhole) {
    // A failed write leaves the system's reason; an event whose bytes
    // cannot be taken from the input leaves none.
    if (errno != 0) {
      return Failure{options.output,
                     "cannot write event " + std::to_string(id) + ": " + std::strerror(errno)};
    }
    return Failure{options.input, "event " + std::to_string(id) + " at byte " +
                                      std::to_string(begin) + " could not be copied"};
  }
  copied.push_back({id, begin, length});
  return std::nullopt;
}

// Every event the library's reader reads, in order, up to the end of the
// input or the first event it cannot read.
std::optional<Failure> walkWithReader(RunFile& input, const ExtractOptions& options,
                                      const Selection& selection, Walked& walked) {
  while (input.next()) {
    const long current = walked.events++;
    walked.present.insert(getKovoEventEventId());
    if (!selected(options, selection, current)) continue;
    if (auto failure = copyCurrent(options, input.eventBegin(), walked.copied)) return failure;
  }
  if (!input.error().empty()) return Failure{options.input, input.error()};
  return std::nullopt;
}

// The events of the walk that numbers them by position, past damage; each
// one at a chosen position is read by the library's reader at its offset and
// copied from there.
std::optional<Failure> walkByPosition(RunFile& input, const ExtractOptions& options,
                                      const Selection& selection, Walked& walked) {
  quarvel::Run run;
  const quarvel::Status opened = run.open(options.input, positionWalkOptions(firstEventOffset()));
  quarvel::EventView event;
  while (opened && run.next(&event)) {
    const long current = walked.events++;
    walked.present.insert(event.eventId());
    if (selection.indexes.count(current) == 0) continue;
    const long begin = static_cast<long>(event.offset());
    if (!input.readEventAt(begin) || getKovoEventEventId() != event.eventId()) {
      return Failure{options.input, "event " + std::to_string(event.eventId()) + " at byte " +
                                        std::to_string(begin) + " could not be copied"};
    }
    if (!selected(options, selection, current)) continue;
    if (auto failure = copyCurrent(options, begin, walked.copied)) return failure;
  }
  const quarvel::Status& status = opened ? run.status() : opened;
  if (positionWalkEnded(status)) return std::nullopt;
  // The message names the file first, as the report does too.
  std::string what = status.message();
  const std::string prefix = options.input + ": ";
  if (what.compare(0, prefix.size(), prefix) == 0) what = what.substr(prefix.size());
  return Failure{options.input, what};
}

// "3, 5, 8" for the first ten of `items`, then " and N more".
std::string shortList(const std::vector<std::string>& items) {
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < items.size() && i < kShown; ++i) {
    text += (i == 0 ? "" : ", ") + items[i];
  }
  if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
  return text;
}

// The numbers of `numbers` as the items of a number list, consecutive ones
// as one range: "3", "5-9".
std::vector<std::string> listItems(const std::set<long>& numbers) {
  std::vector<std::string> items;
  for (auto it = numbers.begin(); it != numbers.end();) {
    const long first = *it;
    long last = first;
    while (++it != numbers.end() && *it == last + 1) ++last;
    items.push_back(std::to_string(first) + (last == first ? "" : "-" + std::to_string(last)));
  }
  return items;
}

int runExtract(const ExtractOptions& options) {
  Selection selection;
  if (!options.events.empty()) {
    parseNumberList(options.events, INT32_MIN, INT32_MAX, selection.events, &selection.requested);
  }
  if (!options.indexes.empty()) {
    parseNumberList(options.indexes, 0, INT32_MAX, selection.indexes);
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
  if (refuseInputAsOutput(options.output, {options.input})) return kExitUsage;

  // Chosen by position, events past damage count and can be copied: the
  // reader reads them where the walk by position finds them.
  const bool byPosition = !options.indexes.empty();
  RunFile input;
  if (!input.open(options.input, !byPosition)) {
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
  Walked walked;
  const std::optional<Failure> failure = byPosition
                                             ? walkByPosition(input, options, selection, walked)
                                             : walkWithReader(input, options, selection, walked);
  if (failure) return failed(output, failure->subject, failure->what);
  input.close();
  closeKovoEventExtraction();

  const std::string problem = verify(options.input, output.temporaryPath(), walked.copied);
  if (!problem.empty()) return failed(output, options.output, output.naming(problem));
  if (!output.commit()) return failed(output, options.output, output.error());

  toolOut() << "extracted " << walked.copied.size() << " of " << walked.events << " events from "
            << options.input << " to " << options.output << std::endl;

  // Events asked for one by one that the input does not hold; a range only
  // chooses among the events there are. Positions are asked for one by one
  // and in ranges alike.
  std::vector<std::string> missing;
  for (long id : selection.requested) {
    if (walked.present.count(id) == 0) missing.push_back(std::to_string(id));
  }
  if (!missing.empty()) {
    reportError(options.input, "no event with identifier " + shortList(missing));
  }
  const std::set<long> absent(selection.indexes.lower_bound(walked.events),
                              selection.indexes.end());
  if (!absent.empty()) {
    reportError(options.input, "no event at position " + shortList(listItems(absent)) +
                                   " (events found: " + std::to_string(walked.events) + ")");
  }
  return missing.empty() && absent.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

Command addExtractCommand(CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract",
      "Copies chosen events byte for byte into a new run file, reads it back and reports the "
      "count. Without selections every event is copied; several selections must all hold.");
  command->add_option("IN", options->input, "run file to copy from")->required();
  command->add_option("-o,--output", options->output, "new run file")
      ->required()
      ->check(outputPathCheck());
  command->add_option("--events", options->events, "event identifiers, e.g. 1,4,10-20")
      ->check(numberListCheck(INT32_MIN, INT32_MAX));
  command
      ->add_option("--indexes", options->indexes,
                   "events at these positions, counted from 0 in file order past damaged "
                   "bytes (as quarvel serve numbers events), e.g. 0,5,10-20")
      ->check(numberListCheck(0, INT32_MAX));
  command->add_option("--every", options->every, "every N-th event of the file, from the first")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()).description("POSITIVE"));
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
