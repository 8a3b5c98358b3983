// The headless costs, each against a bare loop of the same count measured in
// the same run: one event check (PbCheckTrapMsg), and one whole lesson run.
// Absolute times on a shared machine are noise; the ratios are the result.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_host.h"
#include "lesson/lesson.h"
#include "screen/console.h"
#include "platform/headless/headless.h"
#include "screen/services.h"

namespace {

constexpr std::uint64_t kChecks = 1'000'000;
// The lesson's 200 steps of its pause's checks.
constexpr std::uint64_t kLessonPasses = 200 * screen::kStepChecks;

// The loop both event-check figures share; DoNotOptimize keeps it from being
// folded away.
void bareLoop(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(i);
  benchmark::ClobberMemory();
}

void BM_EmptyLoop(benchmark::State& state) {
  for (auto _ : state) bareLoop(kChecks);
  state.counters["per_pass"] = benchmark::Counter(static_cast<double>(kChecks),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_EventCheck(benchmark::State& state) {
  auto console = std::make_unique<screen::Console>();
  platform::headless::HeadlessBackend backend;
  screen::Run run(*console, backend);
  const screen::ActiveConsole active(run);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kChecks; ++i) {
      PbCheckTrapMsg();
      benchmark::DoNotOptimize(i);
    }
    benchmark::ClobberMemory();
  }
  state.counters["per_pass"] = benchmark::Counter(static_cast<double>(kChecks),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_BareLoop60M(benchmark::State& state) {
  for (auto _ : state) bareLoop(kLessonPasses);
}

// Start screen, Enter, 200 steps with ten readouts, the closing texts; the
// run stops at the next wait for a key.
void BM_LessonRun(benchmark::State& state) {
  for (auto _ : state) {
    auto console = std::make_unique<screen::Console>();
    platform::headless::KeyScript script;
    script.at(0, "\r");
    // Half a step before each even second, so the step that ends then reads it.
    for (int s = 2; s <= 20; s += 2) script.at(screen::checksIn(s) - screen::kStepChecks / 2, "a");
    const app::HeadlessRun run = app::runHeadless(*console, script);
    if (run.end != app::End::NoMoreInput || lesson::CN != 10 || run.polls != 200) {
      state.SkipWithError("the lesson run did not go as scripted");
      break;
    }
    benchmark::DoNotOptimize(console->checks());
  }
}

BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoop60M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LessonRun)->Unit(benchmark::kMillisecond);

// The console report, plus the times kept for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter()
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  struct Times {
    double real = 0, cpu = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median)
        times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Times> times;
};

void printRatio(const RatioReporter& r, const char* what, const char* measured, const char* baseline) {
  const auto m = r.times.find(measured), b = r.times.find(baseline);
  if (m == r.times.end() || b == r.times.end() || b->second.real <= 0 || b->second.cpu <= 0) return;
  std::printf("%-34s %8.2f x   %8.2f x\n", what, m->second.real / b->second.real,
              m->second.cpu / b->second.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-34s %10s   %10s\n", "ratio to a bare loop, same count", "wall", "cpu");
  const std::string eventCheck = "event check (" + std::to_string(kChecks) + " checks)";
  printRatio(reporter, eventCheck.c_str(), "BM_EventCheck", "BM_EmptyLoop");
  const std::string lessonRun = "lesson run (" + std::to_string(kLessonPasses) + " passes)";
  printRatio(reporter, lessonRun.c_str(), "BM_LessonRun", "BM_BareLoop60M");
  benchmark::Shutdown();
  return 0;
}
