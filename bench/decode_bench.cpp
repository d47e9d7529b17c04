// Decoding a real pasted text against a plain zlib uncompress of its bytes, and the slowest
// hostile texts; the summary line gives the ratio and the worst case.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "decode/paste_decoder.h"
#include "sample_lines.h"

namespace machinedata {
namespace {

// DecodeRealText and UncompressBytes both work on this one line, so the ratio in the summary
// compares like with like. It must fit the 200-byte buffer in UncompressBytes.
const std::string kLine = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";

void DecodeRealText(benchmark::State& state) {
  // Encoded once, before the loop, so that only the decoding is timed.
  const std::string text = ThroughCodePage(EncodedText(kLine), 1250);
  for (auto _ : state) {
    DecodeResult result = DecodePastedText(text);
    benchmark::DoNotOptimize(result);
    // A run marked this way is left out by ReportRuns, so the summary then prints no ratio.
    if (result.status != DecodeStatus::kDecoded) state.SkipWithError("not decoded");
  }
}
BENCHMARK(DecodeRealText);

void UncompressBytes(benchmark::State& state) {
  std::string compressed(compressBound(kLine.size()), '\0');
  // Passed in as the buffer's room, the worst case from compressBound; compress overwrites it with
  // the length really written, which is what uncompress needs below.
  uLongf size = compressed.size();
  compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
           reinterpret_cast<const Bytef*>(kLine.data()), kLine.size());
  for (auto _ : state) {
    unsigned char line[200];
    // Set again on each pass, because uncompress takes the buffer's room here and leaves the
    // length it wrote.
    uLongf line_size = sizeof line;
    int result =
        uncompress(line, &line_size, reinterpret_cast<const Bytef*>(compressed.data()), size);
    benchmark::DoNotOptimize(line);
    if (result != Z_OK) state.SkipWithError("uncompress failed");
  }
}
BENCHMARK(UncompressBytes);

// Many real texts, to see the spread of ordinary lines.
void DecodeSampleTexts(benchmark::State& state) {
  // The fixed seed gives the same 1000 texts on every run, so timings can be compared.
  std::mt19937 generator(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    texts.push_back(ThroughCodePage(EncodedText(JoinedLine(RandomMachineRecord(generator))), 1252));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    DecodeResult result = DecodePastedText(texts[next]);
    benchmark::DoNotOptimize(result);
    next = (next + 1) % texts.size();
  }
}
BENCHMARK(DecodeSampleTexts);

void DecodeHostileText(benchmark::State& state) {
  // The argument is an index into HostileTexts, and [] checks no bounds: the range registered
  // below must stay within that list.
  const std::string text = HostileTexts()[state.range(0)];
  long steps = 0;
  for (auto _ : state) {
    DecodeResult result = DecodePastedBytes(text);
    benchmark::DoNotOptimize(result);
    steps = result.search_steps;
  }
  state.counters["steps"] = static_cast<double>(steps);
}
// DenseRange includes both ends, so this makes 26 runs, named DecodeHostileText/0 to
// DecodeHostileText/25. PrintSummary finds them by that prefix.
BENCHMARK(DecodeHostileText)->DenseRange(0, 25)->Unit(benchmark::kMicrosecond);

// The console report, and the runs kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Times arrive in each run's own unit, microseconds for the hostile texts, and are brought
      // to nanoseconds here: 2.5 us is kept as 2500.
      nanoseconds_[run.benchmark_name()] =
          run.GetAdjustedRealTime() * NanosecondsPer(run.time_unit);
    }
  }

  // A benchmark that was filtered out or failed counts as 0, and the line that needs it is not
  // printed, which also avoids dividing by zero.
  void PrintSummary() const {
    auto find = [this](const std::string& name) {
      auto found = nanoseconds_.find(name);
      return found == nanoseconds_.end() ? 0.0 : found->second;
    };
    double decode = find("DecodeRealText");
    double uncompress = find("UncompressBytes");
    std::string worst_name;
    double worst = 0;
    for (const auto& [name, nanoseconds] : nanoseconds_) {
      if (name.rfind("DecodeHostileText", 0) == 0 && nanoseconds > worst) {
        worst = nanoseconds;
        worst_name = name;
      }
    }
    if (decode > 0 && uncompress > 0) {
      std::printf("\ndecode/uncompress: %.0f ns / %.0f ns = %.1f\n", decode, uncompress,
                  decode / uncompress);
    }
    if (worst > 0) {
      std::printf("hostile worst case: %s, %.0f us\n", worst_name.c_str(), worst / 1000);
    }
  }

 private:
  static double NanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }

  std::map<std::string, double> nanoseconds_;
};

}  // namespace
}  // namespace machinedata

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  machinedata::SummaryReporter reporter;
  // Fills the reporter through ReportRuns, so it has to come before PrintSummary.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  return 0;
}
