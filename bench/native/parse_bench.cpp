// Times one operation on files of growing size, for the pathological
// benchmark: parsing alone, or the whole format pipeline under one wrap mode.
// The files are timed in turn, round after round, so a disturbance from
// another process on the machine spoils one sample of one size rather than
// every sample of it; time is CPU time for the same reason. Prints one line
// per file: the median seconds of one call over REPEAT rounds, the size of
// the output (0 for parsing), the number of events (0 for formatting), and
// the seconds of each round in turn.
//
//   parse_bench parse|always|never|preserve REPEAT FILE...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "parser/parser.h"
#include "pipeline/options.h"
#include "pipeline/pipeline.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A timed sample repeats the call until it lasts about this long, so that
// the clock's resolution does not matter for small inputs.
constexpr double kMinSampleSeconds = 0.05;
constexpr int kMaxCallsPerSample = 1000;

struct Subject {
  std::string text;
  int calls = 1;
  size_t output_bytes = 0;
  size_t events = 0;
  std::vector<double> samples;
};

// glibc serves a block of 32 MiB or more (the most its adaptive threshold
// reaches) with mmap and unmaps it when freed, so each call on a large input
// would map fresh pages and fault on each of them, a cost that small inputs,
// whose blocks come back from the heap, never pay. Serving every block from
// the heap and never trimming it makes each timed call reuse the memory the
// untimed first call touched, so that the ratios measure the parser's and
// formatter's own work at every size. This affects only this program.
// The trim threshold is above what the largest case holds at once.
constexpr int kNoTrimThreshold = 1 << 30;

void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, kNoTrimThreshold);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: parse_bench parse|always|never|preserve REPEAT "
                 "FILE...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int repeat = std::atoi(argv[2]);
  std::vector<Subject> subjects(static_cast<size_t>(argc - 3));
  for (int i = 3; i < argc; ++i) {
    if (!tidymark_bench::read_file(argv[i], &subjects[i - 3].text)) {
      std::fprintf(stderr, "parse_bench: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  if (repeat < 1) return 2;
  keep_freed_memory();
  const bool parse_only = mode == "parse";
  tidymark::FormatOptions options;
  options.wrap = mode;
  auto run_once = [&](Subject& s) {
    if (parse_only) {
      s.events = tidymark::parse_document(s.text).events.size();
    } else {
      s.output_bytes = tidymark::format_markdown(s.text, &options).size();
    }
  };
  // An untimed call first, so the timed ones find the allocator's memory
  // already mapped; it also tells how many calls make one sample.
  for (Subject& s : subjects) {
    const double start = tidymark_bench::cpu_seconds();
    run_once(s);
    const double single = std::max(tidymark_bench::cpu_seconds() - start, 1e-6);
    s.calls = single >= kMinSampleSeconds
                  ? 1
                  : std::min(kMaxCallsPerSample,
                             static_cast<int>(kMinSampleSeconds / single) + 1);
  }
  for (int r = 0; r < repeat; ++r) {
    for (Subject& s : subjects) {
      const double start = tidymark_bench::cpu_seconds();
      for (int c = 0; c < s.calls; ++c) run_once(s);
      s.samples.push_back((tidymark_bench::cpu_seconds() - start) / s.calls);
    }
  }
  for (const Subject& s : subjects) {
    std::printf("%.6f %zu %zu", tidymark_bench::median(s.samples),
                s.output_bytes, s.events);
    for (double sample : s.samples) std::printf(" %.6f", sample);
    std::printf("\n");
  }
  return 0;
}
