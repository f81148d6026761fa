// The native half of bench/api.js: times format_markdown or check_markdown
// on a text already in memory, so the JavaScript side can tell how much of a
// call is the pipeline and how much is crossing the boundary. Prints the
// median nanoseconds per call over ROUNDS rounds of at least MIN_MS each.
//
//   api_bench format|check ROUNDS MIN_MS FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "pipeline/pipeline.h"

namespace {

// Keeps the optimiser from dropping calls whose results are unused.
volatile size_t g_sink = 0;

double time_round(const std::string& mode, const std::string& text,
                  double min_seconds) {
  const bool check = mode == "check";
  size_t calls = 0;
  const double start = tidymark_bench::now_seconds();
  double elapsed = 0;
  do {
    if (check) {
      g_sink = g_sink + tidymark::check_markdown(text, nullptr);
    } else {
      g_sink = g_sink + tidymark::format_markdown(text, nullptr).size();
    }
    ++calls;
    elapsed = tidymark_bench::now_seconds() - start;
  } while (elapsed < min_seconds);
  return elapsed * 1e9 / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: api_bench format|check ROUNDS MIN_MS FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = std::atoi(argv[2]);
  const double min_seconds = std::atof(argv[3]) / 1000.0;
  std::string text;
  if (rounds < 1 || !tidymark_bench::read_file(argv[4], &text)) {
    std::fprintf(stderr, "api_bench: cannot read %s\n", argv[4]);
    return 2;
  }
  // One untimed call warms the caches and the allocator.
  time_round(mode, text, 0);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    times.push_back(time_round(mode, text, min_seconds));
  }
  std::printf("%.1f\n", tidymark_bench::median(times));
  return 0;
}
