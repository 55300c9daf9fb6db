// quarvel salvage IN -o OUT: every readable event of a damaged run copied into
// a new run file, in order, with a report of each damaged byte range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reader/quarvel.h"
#include "run/damage_scan.h"
#include "run/run.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/output_file.h"
#include "tools/progress_bar.h"
#include "tools/record_output.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::DamagedRange;
using quarvel::DamageScan;
using quarvel::IntactEvent;

enum class SalvageFormat { Text, Json };

// Filled by the command line parser and read when the command runs; `format` keeps Text when the
// option is not given.
struct SalvageOptions {
  std::string input;
  std::string output;
  SalvageFormat format = SalvageFormat::Text;
};

// The header of a file whose own header is damaged: nothing is known of the
// run, as in an extraction file.
std::vector<unsigned char> unknownRunHeader() {
  // Ten 4-byte fields. The loop below writes them low byte first whatever the machine's own order,
  // so -1 becomes FF FF FF FF and 1 becomes 01 00 00 00.
  const int32_t fields[10] = {KOVO_FILE_HEADER_BYTES - 4, -1, -1, -1, -1, -1, -1, -1, 0, 1};
  std::vector<unsigned char> bytes;
  for (int32_t field : fields) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<unsigned char>((static_cast<uint32_t>(field) >> shift) & 0xFF));
    }
  }
  return bytes;
}

// Reads `bytes.size()` bytes at `offset`: kFailed with errno set, or kShrank
// when the file ends before them.
enum class ReadResult { kRead, kFailed, kShrank };
ReadResult preadAll(int descriptor, uint64_t offset, std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // pread may deliver less than asked, so each turn goes on from what is done: with 100 bytes
    // wanted and 60 delivered, the next call asks for 40 at offset + 60. It takes its position as
    // an argument and does not depend on the descriptor's file offset.
    const ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) return ReadResult::kShrank;
    done += static_cast<size_t>(got);
  }
  return ReadResult::kRead;
}

// The scan found the bytes of `what`, so a file that ends before them has
// been cut since, by another program: the line says so, rather than give an
// error of the disk.
std::string shrankLine(const SalvageOptions& options, int descriptor, const std::string& what) {
  // Asks the open descriptor rather than the path, which could name another file by now. When
  // fstat fails, the size is left out and the rest of the line still stands.
  struct stat status {};
  const std::string now = fstat(descriptor, &status) == 0
                              ? ": it now ends at byte " + std::to_string(status.st_size)
                              : "";
  return options.input + ": the file shrank while it was being salvaged" + now +
         ", before the end of " + what;
}

// Goes on after a partial write until all bytes are out; false leaves errno as write() set it, for
// the caller's message.
bool writeWhole(int descriptor, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Copies the header and the events found into the temporary; empty, or
// what failed.
std::string copyIntactEvents(const SalvageOptions& options, const DamageScan& scan,
                             const std::string& temporary) {
  const int in = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return options.input + ": " + std::strerror(errno);
  // No O_CREAT: OutputFile::open() has created the temporary already, and O_TRUNC starts it empty.
  const int out = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) {
    close(in);
    return options.output + ": cannot write: " + std::strerror(errno);
  }
  std::string problem;
  // The size of the buffer is the number of bytes preadAll() reads, so it is set before each call:
  // here to the header, in the loop to the length of the event.
  std::vector<unsigned char> bytes(KOVO_FILE_HEADER_BYTES);
  if (scan.headerIntact) {
    const ReadResult read = preadAll(in, 0, bytes);
    if (read == ReadResult::kShrank) problem = shrankLine(options, in, "the file header");
    if (read == ReadResult::kFailed) problem = options.input + ": " + std::strerror(errno);
  } else {
    bytes = unknownRunHeader();
  }
  if (problem.empty() && !writeWhole(out, bytes)) {
    problem = options.output + ": " + std::strerror(errno);
  }
  // Stops at the first problem, which is the one reported. The events are copied byte for byte in
  // the order of the scan, without the damaged ranges between them.
  for (size_t i = 0; problem.empty() && i < scan.events.size(); ++i) {
    const IntactEvent& event = scan.events[i];
    bytes.resize(event.length);
    const std::string what =
        "event " + std::to_string(event.id) + " at byte " + std::to_string(event.offset);
    const ReadResult read = preadAll(in, event.offset, bytes);
    if (read == ReadResult::kShrank) {
      problem = shrankLine(options, in, what);
    } else if (read == ReadResult::kFailed) {
      problem = options.input + ": " + what + ": " + std::strerror(errno);
    } else if (!writeWhole(out, bytes)) {
      problem = options.output + ": " + std::strerror(errno);
    }
  }
  close(in);
  // A write error can surface only at close, so its result counts too, unless an earlier problem
  // already explains the failure.
  if (close(out) != 0 && problem.empty()) problem = options.output + ": " + std::strerror(errno);
  return problem;
}

// Reads the new file back: exactly the events found, in order, and readable.
std::string verifySalvaged(const std::string& written, const DamageScan& scan) {
  quarvel::Run run;
  if (quarvel::Status opened = run.open(written); !opened) return opened.message();
  quarvel::EventView event;
  size_t index = 0;
  // Compares the identifiers position by position, not the contents of the events. The bound on
  // `index` is tested first, so that an extra event in the file does not read past the end of
  // scan.events.
  while (run.next(&event)) {
    if (index >= scan.events.size() || event.eventId() != scan.events[index].id) {
      return "reading it back: event " + std::to_string(event.eventId()) + " at position " +
             std::to_string(index) + " was not copied there";
    }
    ++index;
  }
  // next() returns false at a clean end and on a read error alike; the status tells them apart.
  // Only after that does a short count mean missing events: with 3 found and 2 read back, the
  // result is "2 events instead of 3".
  if (run.status().code() != quarvel::RunCode::kEnd) return run.status().message();
  if (index != scan.events.size()) {
    return "reading it back: " + std::to_string(index) + " events instead of " +
           std::to_string(scan.events.size());
  }
  return "";
}

nlohmann::json optionalEventId(const std::optional<int32_t>& id) {
  return id ? nlohmann::json(*id) : nlohmann::json(nullptr);
}

void reportSalvage(const SalvageOptions& options, const DamageScan& scan) {
  std::ostream& out = toolOut();
  if (options.format == SalvageFormat::Json) {
    nlohmann::json damaged = nlohmann::json::array();
    for (const DamagedRange& range : scan.damaged) {
      // `end` is the first byte after the range: begin 100 and end 160 make 60 bytes.
      damaged.push_back({{"begin", range.begin},
                         {"end", range.end},
                         {"bytes", range.end - range.begin},
                         {"after_event_id", optionalEventId(range.after)},
                         {"before_event_id", optionalEventId(range.before)},
                         {"reason", range.reason}});
    }
    // The names are any bytes: those that are not UTF-8 become U+FFFD.
    out << jsonLine(nlohmann::json{{"input", options.input},
                                   {"output", options.output},
                                   {"events", scan.events.size()},
                                   {"file_header_intact", scan.headerIntact},
                                   {"bytes_skipped", scan.skippedBytes()},
                                   {"damaged", damaged}})
        << std::endl;
    return;
  }
  for (const DamagedRange& range : scan.damaged) {
    out << options.input << ": damaged " << quarvel::describeRange(range) << '\n';
  }
  if (!scan.headerIntact) {
    out << options.input << ": the file header is damaged; " << options.output
        << " gets one that names no run\n";
  }
  out << "salvaged " << scan.events.size() << " events from " << options.input << " to "
      << options.output << "; " << scan.damaged.size() << " damaged range"
      << (scan.damaged.size() == 1 ? "" : "s") << ", " << scan.skippedBytes() << " bytes skipped"
      << std::endl;
}

// The order protects the target: an output that names the input is refused before the scan, a
// failed scan ends before a temporary exists, and the rename comes only after the copy has been
// read back.
int runSalvage(const SalvageOptions& options) {
  if (refuseInputAsOutput(options.output, {options.input})) return kExitUsage;
  DamageScan scan;
  std::string error;
  if (!quarvel::scanRun(options.input, scan, error)) {
    reportError(options.input, error);
    return kExitFailure;
  }
  OutputFile output;
  // Streams are not allowed here, since the written file is opened again by name and read back.
  if (!output.open(options.output)) {
    reportError(options.output, output.error());
    return kExitFailure;
  }
  std::string problem = copyIntactEvents(options, scan, output.temporaryPath());
  if (problem.empty()) {
    problem = verifySalvaged(output.temporaryPath(), scan);
    // The read-back knows only the temporary, so its name is replaced by the one the user gave.
    if (!problem.empty()) problem = options.output + ": " + output.naming(problem);
  }
  if (!problem.empty()) {
    output.discard();
    eraseProgressBar();
    toolErr() << "quarvel: " << problem << std::endl;
    return kExitFailure;
  }
  if (!output.commit()) {
    reportError(options.output, output.error());
    return kExitFailure;
  }
  reportSalvage(options, scan);
  // The new file is in place in both cases; failure here says that something was damaged. A
  // damaged file header counts even when no range was skipped.
  return scan.damaged.empty() && scan.headerIntact ? kExitSuccess : kExitFailure;
}

}  // namespace

Command addSalvageCommand(CLI::App& app) {
  // The parser stores into these options after this function has returned; the returned function
  // shares their ownership, which keeps them alive until the command runs.
  auto options = std::make_shared<SalvageOptions>();
  CLI::App* command = app.add_subcommand(
      "salvage",
      "Copies every event of a damaged run that the reader reads (flagged ones too) into a new "
      "run file, in order, and reports each damaged byte range with the events around it. Exit "
      "status 0 when nothing was damaged, 1 when something was skipped.");
  command->add_option("IN", options->input, "damaged run file")->required();
  command->add_option("-o,--output", options->output, "new run file")
      ->required()
      ->check(outputPathCheck());
  const std::map<std::string, SalvageFormat> formats = {{"text", SalvageFormat::Text},
                                                        {"json", SalvageFormat::Json}};
  command->add_option("--format", options->format, "text (default) or json")
      ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
      ->option_text("text|json");
  return {command, [options] { return runSalvage(*options); }};
}

}  // namespace quarvel_tool
