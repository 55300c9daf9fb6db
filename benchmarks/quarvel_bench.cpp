// Throughput of the library over synthetic run files, next to reference loops
// that read and unpack the same files with plain code. Prints Google
// Benchmark's table, then a summary in MB/s (10^6 bytes of file data) and
// events/s with the ratios of the library's figures to the reference loops,
// and the peak memory of a walk for two file sizes.
//
//   quarvel_bench [--file-mb=N] [Google Benchmark options]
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
#include "testing/builder/event_file_builder.h"

namespace {

using bench::RunFile;

// What one iteration of a benchmark processes.
struct Work {
  double bytes = 0;
  double events = 0;
  double samples = 0;
};

// Per benchmark: the work of one iteration and the seconds one took.
struct Result {
  Work work;
  double seconds = 0;
};

std::map<std::string, Work>& workOf() {
  static std::map<std::string, Work> work;
  return work;
}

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
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
        continue;
      }
      // With repetitions the fastest one counts: it is the least disturbed.
      Result& result = results_[run.run_name.function_name];
      result.work = workOf()[run.run_name.function_name];
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (result.seconds <= 0 || seconds < result.seconds) result.seconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printSummary() const {
    std::printf("\nSummary (MB = 10^6 bytes of file data; ratio = library / reference)\n");
    std::printf("%-40s %10s %12s %14s  %s\n", "", "MB/s", "events/s", "Msamples/s", "ratio");
    const char* const readRef = "reference/fread_whole_file";
    const char* const unpackRef = "reference/fread_and_unpack";
    line(readRef, "");
    line(unpackRef, "");
    line("walk/unbuffered", readRef);
    line("walk/buffered", readRef);
    line("walk_and_traces/unbuffered", unpackRef);
    line("walk_and_traces/buffered", unpackRef);
    for (const char* hw : {"german", "dutch", "french"}) {
      const std::string reference = std::string("reference/unpack_in_memory/") + hw;
      line(reference, "");
      line(std::string("unpack_in_memory/") + hw, reference);
    }
    const double goal = ratio("walk_and_traces/buffered", unpackRef);
    if (goal > 0) {
      std::printf("\nwalk with every trace, buffered: %.2f of the read-and-unpack reference (%s)\n",
                  goal, goal >= 0.5 ? "at least half: goal met" : "below half: goal not met");
    }
  }

 private:
  double speed(const std::string& name, double Work::*what) const {
    const auto found = results_.find(name);
    if (found == results_.end() || found->second.seconds <= 0) return 0;
    return found->second.work.*what / found->second.seconds;
  }

  double ratio(const std::string& name, const std::string& reference) const {
    const double mine = speed(name, &Work::bytes);
    const double theirs = speed(reference, &Work::bytes);
    return mine > 0 && theirs > 0 ? mine / theirs : 0;
  }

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
  uint64_t mib = 256;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* const option = "--file-mb=";
    if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
      mib = std::strtoull(argv[i] + std::strlen(option), nullptr, 10);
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
  const bench::WalkTotals walked =
      bench::walkFile(file.path, file.events, true, bench::Traces::kTakeAndSum);
  std::vector<unsigned char> bytes;
  std::vector<uint16_t> scratch;
  const size_t size = bench::readWholeFile(file.path, &bytes);
  const bench::ReferenceTotals reference =
      bench::unpackEveryTrace(bytes.data(), size, &scratch, true);
  const bool same = walked.events == file.events && reference.events == file.events &&
                    walked.samples == file.samples && reference.samples == file.samples &&
                    walked.checksum == reference.checksum;
  std::printf("check: %zu events, %llu samples; library and reference traces %s\n", file.events,
              static_cast<unsigned long long>(file.samples), same ? "agree" : "DIFFER");
  return same;
}

void registerFileBenchmarks(const RunFile& file) {
  const Work whole{static_cast<double>(file.bytes), static_cast<double>(file.events),
                   static_cast<double>(file.samples)};
  const Work noSamples{whole.bytes, whole.events, 0};

  static std::vector<unsigned char> bytes;
  static std::vector<uint16_t> scratch;
  add("reference/fread_whole_file", noSamples, [file](benchmark::State&) {
    benchmark::DoNotOptimize(bench::readWholeFile(file.path, &bytes));
    benchmark::ClobberMemory();
  });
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
          bench::walkFile(file.path, file.events, buffered, bench::Traces::kTake);
      if (totals.samples != file.samples) state.SkipWithError("traces are missing");
      benchmark::DoNotOptimize(totals.fields);
    });
  }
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
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    auto scratch = std::make_shared<std::vector<uint16_t>>();
    const size_t size = bench::readWholeFile(file.path, bytes.get());
    add(std::string("reference/unpack_in_memory/") + hw.name, work,
        [bytes, scratch, size](benchmark::State&) {
          benchmark::DoNotOptimize(
              bench::unpackEveryTrace(bytes->data(), size, scratch.get(), false));
          benchmark::ClobberMemory();
        });
    // Many rounds per open, so that opening the file is no part of it.
    constexpr int kRounds = 64;
    const Work rounds{work.bytes * kRounds, 0, work.samples * kRounds};
    add(std::string("unpack_in_memory/") + hw.name, rounds, [file](benchmark::State& state) {
      state.PauseTiming();
      setQuarvelBufferedRead(false);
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

void printPeakMemory(const bench::RunFiles& files) {
  std::printf("\nPeak resident memory of a walk with every trace (a fresh process each):\n");
  for (const bool buffered : {false, true}) {
    for (const RunFile* file : {&files.small(), &files.large()}) {
      const long kib = bench::peakMemoryOfWalkKiB(file->path, file->events, buffered);
      std::printf("  %-10s %8.1f MB file: %8.1f MiB\n", buffered ? "buffered" : "unbuffered",
                  static_cast<double>(file->bytes) / 1e6,
                  kib < 0 ? -1.0 : static_cast<double>(kib) / 1024);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t childOption = std::strlen(bench::kWalkChildOption);
  if (argc == 2 && std::strncmp(argv[1], bench::kWalkChildOption, childOption) == 0) {
    return bench::runWalkChild(argv[1] + childOption);
  }
  const uint64_t mib = takeFileSizeOption(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::printf("writing synthetic run files of %llu MiB and %llu MiB ...\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(mib / 4));
  std::fflush(stdout);
  bench::RunFiles files(mib << 20);
  if (!tracesMatchReference(files.large())) return 1;
  registerFileBenchmarks(files.large());
  registerUnpackBenchmarks(&files);

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  printPeakMemory(files);
  benchmark::Shutdown();
  return 0;
}
