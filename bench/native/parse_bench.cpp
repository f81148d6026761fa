// Times one operation on one file, for the pathological benchmark: parsing
// alone, or the whole format pipeline under one wrap mode. Prints the median
// seconds of REPEAT runs, the size of the output (0 for parsing) and the
// number of events (0 for formatting).
//
//   parse_bench parse|always|never|preserve REPEAT FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "parser/parser.h"
#include "pipeline/options.h"
#include "pipeline/pipeline.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr, "usage: parse_bench parse|always|never|preserve REPEAT FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int repeat = std::atoi(argv[2]);
  std::string text;
  if (!tidymark_bench::read_file(argv[3], &text) || repeat < 1) {
    std::fprintf(stderr, "parse_bench: cannot read %s\n", argv[3]);
    return 2;
  }
  const bool parse_only = mode == "parse";
  tidymark::FormatOptions options;
  options.wrap = mode;
  std::vector<double> times;
  size_t output_bytes = 0;
  // Keeps the parse result observable.
  volatile size_t events = 0;
  for (int r = 0; r < repeat; ++r) {
    const double start = tidymark_bench::now_seconds();
    if (parse_only) {
      events = tidymark::parse_document(text).events.size();
    } else {
      output_bytes = tidymark::format_markdown(text, &options).size();
    }
    times.push_back(tidymark_bench::now_seconds() - start);
  }
  std::printf("%.6f %zu %zu\n", tidymark_bench::median(times), output_bytes,
              static_cast<size_t>(events));
  return 0;
}
