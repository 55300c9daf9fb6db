// Throughput of the library over synthetic run files, next to reference loops
// that read and unpack the same files with plain code. Prints Google
// Benchmark's table, then a summary in MB/s (10^6 bytes of file data) and
// events/s with the ratios of the library's figures to the reference loops,
// and the peak memory of a walk for two file sizes.
//
//   quarvel_bench [--file-mb=N] [--memory-mb=200,2000] [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/library_walks.h"
#include "benchmarks/peak_memory.h"
#include "benchmarks/reference_loops.h"
#include "benchmarks/run_files.h"
#include "reader/quarvel.h"
#include "run/run.h"
#include "testing/builder/event_file_builder.h"

namespace {

using bench::RunFile;

// What one iteration of a benchmark processes.
struct Work {
  // File bytes for the walks, but bytes of ADC data for the unpacking in memory. The MB/s figures
  // and all ratios come from this value.
  double bytes = 0;
  // Zero events or samples means that the benchmark has no such rate, and count() then adds no
  // counter for it.
  double events = 0;
  double samples = 0;
};

// Per benchmark: the work of one iteration and the seconds one took.
struct Result {
  Work work;
  // Zero until the first valid run is reported.
  double seconds = 0;
};

// Links registration and reporting: add() stores the work under the benchmark's name and
// ReportRuns() looks it up by the same name.
std::map<std::string, Work>& workOf() {
  static std::map<std::string, Work> work;
  return work;
}

// Runs once after the timing loop, so the work of one iteration is multiplied by the number of
// iterations; the library then divides by the elapsed time. For example, 1000 events over 10
// iterations in 2 s show as 5000 events/s.
void count(benchmark::State& state, const Work& work) {
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(work.bytes * n));
  if (work.events > 0) {
    state.counters["events/s"] = benchmark::Counter(work.events * n, benchmark::Counter::kIsRate);
  }
  if (work.samples > 0) {
    state.counters["samples/s"] = benchmark::Counter(work.samples * n, benchmark::Counter::kIsRate);
  }
}

// Registers `body` to be called once per iteration. The lambda holds copies of `work` and `body`,
// because the benchmarks run long after the registering function has returned. Real time is used
// so that waiting for the disk counts, which CPU time would leave out.
template <typename Body>
void add(const std::string& name, const Work& work, Body body) {
  workOf()[name] = work;
  benchmark::RegisterBenchmark(name.c_str(),
                               [work, body](benchmark::State& state) {
                                 for (auto _ : state) body(state);
                                 count(state, work);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Google Benchmark's console table, plus the time per iteration of every run
// for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes are used only when the output goes to a terminal.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // Keeps the results that printSummary() needs and then passes all runs on to the console table.
  // Aggregates such as the mean, failed runs and runs without iterations stay out of the summary.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
        continue;
      }
      // With repetitions the fastest one counts: it is the least disturbed.
      Result& result = results_[run.run_name.function_name];
      result.work = workOf()[run.run_name.function_name];
      // The accumulated time covers all iterations: 2 s over 8 iterations is 0.25 s each.
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (result.seconds <= 0 || seconds < result.seconds) result.seconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // To be called after the benchmarks have run. Walks without traces are set against the loop that
  // only reads, walks with traces against the streaming loop, which also unpacks and sums. Names
  // that a filter excluded have no result and are passed over by line() and goal().
  void printSummary() const {
    std::printf("\nSummary (MB = 10^6 bytes of file data; ratio = walk / reference)\n");
    std::printf("%-40s %10s %12s %14s  %s\n", "", "MB/s", "events/s", "Msamples/s", "ratio");
    const char* const readRef = "reference/fread_whole_file";
    const char* const loopRef = "reference/fread_1mib_loop";
    const char* const unpackRef = "reference/fread_and_unpack";
    const char* const streamRef = "reference/streaming";
    line(readRef, "");
    line(loopRef, "");
    line(unpackRef, "");
    line(streamRef, "");
    line("walk/unbuffered", loopRef);
    line("walk/buffered", loopRef);
    line("run/walk", loopRef);
    line("walk_and_traces/unbuffered", streamRef);
    line("walk_and_traces/buffered", streamRef);
    line("run/walk_and_traces", streamRef);
    line("run/resync_through_garbage", "");
    for (const char* hw : {"german", "dutch", "french"}) {
      const std::string reference = std::string("reference/unpack_in_memory/") + hw;
      line(reference, "");
      line(std::string("unpack_in_memory/") + hw, reference);
    }
    std::printf("\nGoals:\n");
    goal("run/walk", loopRef, 0.8);
    goal("run/walk_and_traces", streamRef, 1.5);
    goal("walk_and_traces/unbuffered", streamRef, 1.0);
    goal("walk_and_traces/buffered", streamRef, 1.0);
    // This goal is an absolute speed, as no reference loop does the same scan.
    const double scan = speed("run/resync_through_garbage", &Work::bytes) / 1e6;
    if (scan > 0) {
      std::printf("  %-28s %.0f MB/s (goal 500 MB/s: %s)\n", "run/resync_through_garbage", scan,
                  scan >= 500 ? "met" : "not met");
    }
  }

 private:
  // Work per second for the quantity that `what` selects, or 0 when the benchmark has no result.
  // With 3e6 bytes in 0.5 s it returns 6e6.
  double speed(const std::string& name, double Work::*what) const {
    const auto found = results_.find(name);
    if (found == results_.end() || found->second.seconds <= 0) return 0;
    return found->second.work.*what / found->second.seconds;
  }

  // Compares bytes per second, not times, so the two benchmarks may do different amounts of work
  // per iteration, as the unpacking ones do. Returns 0 if either side is missing.
  double ratio(const std::string& name, const std::string& reference) const {
    const double mine = speed(name, &Work::bytes);
    const double theirs = speed(reference, &Work::bytes);
    return mine > 0 && theirs > 0 ? mine / theirs : 0;
  }

  void goal(const std::string& name, const std::string& reference, double wanted) const {
    const double r = ratio(name, reference);
    if (r <= 0) return;
    std::printf("  %-28s %.2fx %-28s (goal %.1fx: %s)\n", name.c_str(), r, reference.c_str(),
                wanted, r >= wanted ? "met" : "not met");
  }

  // An empty `reference` means a row without a ratio. The ratio is also left off when the
  // reference itself has no result.
  void line(const std::string& name, const std::string& reference) const {
    if (results_.find(name) == results_.end()) return;
    std::printf("%-40s %10.1f %12.0f %14.1f", name.c_str(), speed(name, &Work::bytes) / 1e6,
                speed(name, &Work::events), speed(name, &Work::samples) / 1e6);
    const double r = reference.empty() ? 0 : ratio(name, reference);
    if (r > 0) std::printf("  %.3f of %s", r, reference.c_str());
    std::printf("\n");
  }

  std::map<std::string, Result> results_;
};

// The file sizes the walks run over, in MiB (decimal integer after the option).
uint64_t takeFileSizeOption(int* argc, char** argv) {
  // The option is taken out of argv because main() later refuses arguments that Google Benchmark
  // does not recognize. For example, {prog, --file-mb=64, --benchmark_filter=run} becomes {prog,
  // --benchmark_filter=run} with argc 2, and 64 is returned.
  uint64_t mib = 256;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* const option = "--file-mb=";
    if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
      mib = std::strtoull(argv[i] + std::strlen(option), nullptr, 10);
      // Also covers text that is not a number, which strtoull() turns into 0.
      if (mib < 8) mib = 8;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return mib;
}

// The library's traces must be the reference's, sample for sample.
bool tracesMatchReference(const RunFile& file) {
  // Reads the same file in four ways. Event and sample counts are compared with what the file is
  // known to hold, and the checksums with that of the reference loop in memory. The getter fields
  // can only be compared between the two library walks, since the reference loops compute none.
  const bench::WalkTotals walked =
      bench::walkFile(file.path, file.events, true, bench::Traces::kTakeAndSum);
  std::vector<unsigned char> bytes;
  std::vector<uint16_t> scratch;
  const size_t size = bench::readWholeFile(file.path, &bytes);
  const bench::ReferenceTotals reference =
      bench::unpackEveryTrace(bytes.data(), size, &scratch, true);
  const bench::WalkTotals run = bench::walkRun(file.path, bench::Traces::kTakeAndSum);
  std::vector<unsigned char> event;
  const bench::ReferenceTotals streamed = bench::streamEveryTrace(file.path, &event, &scratch);
  const bool same = walked.events == file.events && reference.events == file.events &&
                    run.events == file.events && streamed.events == file.events &&
                    walked.samples == file.samples && reference.samples == file.samples &&
                    run.samples == file.samples && streamed.samples == file.samples &&
                    walked.checksum == reference.checksum && run.checksum == reference.checksum &&
                    streamed.checksum == reference.checksum && run.fields == walked.fields;
  std::printf(
      "check: %zu events, %llu samples; the getters', the run objects' and the references' "
      "traces %s\n",
      file.events, static_cast<unsigned long long>(file.samples), same ? "agree" : "DIFFER");
  return same;
}

void registerFileBenchmarks(const RunFile& file) {
  const Work whole{static_cast<double>(file.bytes), static_cast<double>(file.events),
                   static_cast<double>(file.samples)};
  // For benchmarks that take no traces; otherwise they would show a samples/s rate for samples
  // they never touched.
  const Work noSamples{whole.bytes, whole.events, 0};

  // Static, so that the lambdas can use the buffers without capturing them after this function has
  // returned. The buffers are shared and only grow, so later iterations do not pay for allocating
  // them again.
  static std::vector<unsigned char> bytes;
  static std::vector<uint16_t> scratch;
  add("reference/fread_whole_file", noSamples, [file](benchmark::State&) {
    // These two calls keep the compiler from dropping a read whose result nothing else uses.
    benchmark::DoNotOptimize(bench::readWholeFile(file.path, &bytes));
    benchmark::ClobberMemory();
  });
  add("reference/fread_1mib_loop", noSamples, [file](benchmark::State&) {
    benchmark::DoNotOptimize(bench::freadLoop(file.path, &bytes));
    benchmark::ClobberMemory();
  });
  add("reference/streaming", whole, [file](benchmark::State& state) {
    static std::vector<unsigned char> event;
    const bench::ReferenceTotals totals = bench::streamEveryTrace(file.path, &event, &scratch);
    // A loop that loses samples would look fast, so it is marked as failed, and ReportRuns() then
    // keeps it out of the summary.
    if (totals.samples != file.samples) state.SkipWithError("traces are missing");
    benchmark::DoNotOptimize(totals.checksum);
  });
  add("run/walk", noSamples, [file](benchmark::State& state) {
    const bench::WalkTotals totals = bench::walkRun(file.path, bench::Traces::kNone);
    if (totals.events != file.events) state.SkipWithError("the walk ended early");
    benchmark::DoNotOptimize(totals.fields);
  });
  add("run/walk_and_traces", whole, [file](benchmark::State& state) {
    const bench::WalkTotals totals = bench::walkRun(file.path, bench::Traces::kTakeAndSum);
    if (totals.samples != file.samples) state.SkipWithError("traces are missing");
    benchmark::DoNotOptimize(totals.checksum);
  });
  // Unpacks without summing, unlike reference/streaming, and holds the whole file in memory first.
  add("reference/fread_and_unpack", whole, [file](benchmark::State&) {
    const size_t size = bench::readWholeFile(file.path, &bytes);
    benchmark::DoNotOptimize(bench::unpackEveryTrace(bytes.data(), size, &scratch, false));
    benchmark::ClobberMemory();
  });
  for (const bool buffered : {false, true}) {
    const std::string mode = buffered ? "buffered" : "unbuffered";
    add("walk/" + mode, noSamples, [file, buffered](benchmark::State& state) {
      const bench::WalkTotals totals =
          bench::walkFile(file.path, file.events, buffered, bench::Traces::kNone);
      if (totals.events != file.events) state.SkipWithError("the walk ended early");
      benchmark::DoNotOptimize(totals.fields);
    });
    add("walk_and_traces/" + mode, whole, [file, buffered](benchmark::State& state) {
      const bench::WalkTotals totals =
          bench::walkFile(file.path, file.events, buffered, bench::Traces::kTakeAndSum);
      if (totals.samples != file.samples) state.SkipWithError("traces are missing");
      benchmark::DoNotOptimize(totals.checksum);
    });
  }
}

// A file header, then `bytes` of random garbage: what a resync scans through.
class GarbageFile {
 public:
  // Only the bytes from offset 40 on are filled; the header stays zero. The destructor deletes the
  // file, so the object must live until the benchmarks have run.
  GarbageFile(const std::string& path, uint64_t bytes) : path_(path) {
    std::vector<unsigned char> data(40 + bytes);
    // A xorshift generator with a fixed seed, so each run scans the same bytes. The seed must not
    // be zero, because the shifts and XORs would then yield nothing but zeros.
    uint64_t state = 88172645463325252ull;
    for (size_t i = 40; i < data.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      data[i] = static_cast<unsigned char>(state);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
      std::fwrite(data.data(), 1, data.size(), file);
      std::fclose(file);
    }
  }
  ~GarbageFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `bytes` is the length of the garbage without the header. The lambda copies the path but does not
// keep the file alive.
void registerResyncBenchmark(const GarbageFile& garbage, uint64_t bytes) {
  const Work work{static_cast<double>(bytes), 0, 0};
  const std::string path = garbage.path();
  add("run/resync_through_garbage", work, [path](benchmark::State& state) {
    quarvel::RunOptions options;
    options.resync = true;
    quarvel::Run run;
    run.open(path, options);
    quarvel::EventView event;
    // The expected outcome is no event at all and the garbage reported as exactly one skipped
    // stretch. Two shorter stretches would also count as an error.
    if (run.next(&event) || run.skipped().size() != 1) state.SkipWithError("an event in garbage");
  });
}

// The unpacking alone, on one event of four stations of one hardware type
// that is already in memory, next to the reference loop on the same bytes.
void registerUnpackBenchmarks(bench::RunFiles* files) {
  struct Hardware {
    const char* name;
    uint8_t type;
    uint8_t version;
  };
  for (const Hardware& hw :
       {Hardware{"german", builder::kGerman, 2}, Hardware{"dutch", builder::kDutch, 3},
        Hardware{"french", builder::kFrench, 2}}) {
    const RunFile& file = files->singleHardware(hw.type, hw.version);
    // Bytes of ADC data: 12-bit samples for German and Dutch, 16-bit French.
    const double adcBytes =
        static_cast<double>(file.samples) * (hw.type == builder::kFrench ? 2 : 1.5);
    const Work work{adcBytes, 0, static_cast<double>(file.samples)};
    // Shared pointers let the copies of the lambda use one buffer, which stays alive after this
    // loop has ended. Each hardware type gets its own pair, so the contents are not overwritten by
    // the next type.
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    auto scratch = std::make_shared<std::vector<uint16_t>>();
    // Read here, at registration, so that the timed part is the unpacking alone.
    const size_t size = bench::readWholeFile(file.path, bytes.get());
    add(std::string("reference/unpack_in_memory/") + hw.name, work,
        [bytes, scratch, size](benchmark::State&) {
          benchmark::DoNotOptimize(
              bench::unpackEveryTrace(bytes->data(), size, scratch.get(), false));
          benchmark::ClobberMemory();
        });
    // Many rounds per open, so that opening the file is no part of it.
    constexpr int kRounds = 64;
    // One iteration unpacks the event 64 times, so its work is 64 times as large; without this the
    // library's speed would come out 64 times too low against the reference.
    const Work rounds{work.bytes * kRounds, 0, work.samples * kRounds};
    add(std::string("unpack_in_memory/") + hw.name, rounds, [file](benchmark::State& state) {
      state.PauseTiming();
      setQuarvelBufferedRead(false);
      // No event is requested afterwards: the rounds below work on the event that opening leaves
      // in memory.
      const bool open = openKovoEventFile(file.path.c_str());
      state.ResumeTiming();
      if (!open) state.SkipWithError("cannot open the file");
      for (int round = 0; round < kRounds; ++round) {
        benchmark::DoNotOptimize(bench::takeTracesOfEventInMemory());
      }
      state.PauseTiming();
      closeKovoEventFile();
      state.ResumeTiming();
    });
  }
}

void printPeakMemory(bench::RunFiles* files, const std::vector<uint64_t>& megabytes) {
  std::printf("\nPeak resident memory of a walk with every trace (a fresh process each):\n");
  for (const uint64_t mb : megabytes) {
    // Sizes here are decimal, so 200 asks for 200000000 bytes, whereas --file-mb counts in units
    // of 2^20 bytes.
    const RunFile& file = files->sized(mb * 1000000);
    for (const bench::MeasuredWalk walk :
         {bench::MeasuredWalk::kUnbuffered, bench::MeasuredWalk::kBuffered,
          bench::MeasuredWalk::kRunObjects, bench::MeasuredWalk::kStreamingReference}) {
      const long kib = bench::peakMemoryOfWalkKiB(file.path, file.events, walk);
      // A failed measurement is printed as -1.0; otherwise KiB are converted, so 2048 shows as 2.0
      // MiB.
      std::printf("  %-22s %8.1f MB file: %8.1f MiB\n", bench::measuredWalkName(walk),
                  static_cast<double>(file.bytes) / 1e6,
                  kib < 0 ? -1.0 : static_cast<double>(kib) / 1024);
    }
  }
}

// The sizes in MB of the files whose walks' memory is measured:
// --memory-mb=200,2000 by default.
std::vector<uint64_t> takeMemorySizesOption(int* argc, char** argv) {
  std::vector<uint64_t> sizes = {200, 2000};
  int kept = 1;
  const char* const option = "--memory-mb=";
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], option, std::strlen(option)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    // A given option replaces the default sizes, and a repeated one replaces those before it. With
    // no usable number the list stays empty and no walk is measured.
    sizes.clear();
    for (const char* p = argv[i] + std::strlen(option); *p != '\0';) {
      char* end = nullptr;
      const uint64_t mb = std::strtoull(p, &end, 10);
      // No digits at this position ends the list: "200,x" yields only 200.
      if (end == p) break;
      if (mb > 0) sizes.push_back(mb);
      p = *end == ',' ? end + 1 : end;
    }
  }
  *argc = kept;
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t childOption = std::strlen(bench::kWalkChildOption);
  // Must come before everything else: a measured child that went on would write its own run files
  // and start the benchmarks. The walk is the child's whole job.
  if (argc == 2 && std::strncmp(argv[1], bench::kWalkChildOption, childOption) == 0) {
    return bench::runWalkChild(argv[1] + childOption);
  }
  // Both options must be removed before Initialize() and the check for unrecognized arguments,
  // which would otherwise end the program.
  const uint64_t mib = takeFileSizeOption(&argc, argv);
  const std::vector<uint64_t> memorySizes = takeMemorySizesOption(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::printf("writing synthetic run files of %llu MiB and %llu MiB ...\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(mib / 4));
  std::fflush(stdout);
  // Converts MiB to bytes: 256 << 20 is 268435456.
  bench::RunFiles files(mib << 20);
  // No speed is measured unless all the loops agree on the contents of the file.
  if (!tracesMatchReference(files.large())) return 1;
  registerFileBenchmarks(files.large());
  registerUnpackBenchmarks(&files);
  constexpr uint64_t kGarbageBytes = uint64_t{64} << 20;
  // Has to stay in scope until RunSpecifiedBenchmarks() returns, since the resync benchmark opens
  // the file by its path.
  const GarbageFile garbage(files.large().path + ".garbage", kGarbageBytes);
  registerResyncBenchmark(garbage, kGarbageBytes);

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  printPeakMemory(&files, memorySizes);
  benchmark::Shutdown();
  return 0;
}
