// Parse throughput of tidymark's parser beside md4c's md_parse with empty
// callbacks, on the same bytes in the same process. The two run in turn,
// REPEAT times each after a warm-up pass, and the medians are compared.
//
//   parse_vs_md4c [--repeat N] DIR_OR_FILE...
#include <md4c.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "parser/parser.h"

namespace {

using tidymark_bench::InputFile;

constexpr int kDefaultRepeat = 5;
constexpr double kBytesPerMegabyte = 1e6;

// md4c stops parsing as soon as a callback returns nonzero, so each of these returns 0 to let it
// go through the whole document.
int enter_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int leave_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int enter_span(MD_SPANTYPE, void*, void*) { return 0; }
int leave_span(MD_SPANTYPE, void*, void*) { return 0; }
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

// Adds to `events` rather than resetting it, so the count builds up over passes. Each parse result
// is a temporary destroyed within the loop, so freeing it is part of the measured time.
double time_tidymark(const std::vector<InputFile>& files, size_t* events) {
  const double start = tidymark_bench::now_seconds();
  for (const InputFile& f : files) {
    *events += tidymark::parse_document(f.text).events.size();
  }
  return tidymark_bench::now_seconds() - start;
}

double time_md4c(const std::vector<InputFile>& files, int* status) {
  MD_PARSER parser;
  // Zeroing leaves `abi_version` at 0, as md4c requires, and the callbacks not set below null.
  std::memset(&parser, 0, sizeof parser);
  parser.flags = MD_DIALECT_COMMONMARK;
  parser.enter_block = enter_block;
  parser.leave_block = leave_block;
  parser.enter_span = enter_span;
  parser.leave_span = leave_span;
  parser.text = text;
  const double start = tidymark_bench::now_seconds();
  // OR-ing the return values keeps a failure on one file visible after later files succeed.
  for (const InputFile& f : files) {
    *status |= md_parse(f.text.data(), static_cast<MD_SIZE>(f.text.size()),
                        &parser, nullptr);
  }
  return tidymark_bench::now_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = kDefaultRepeat;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      inputs.push_back(argv[i]);
    }
  }
  const std::vector<InputFile> files = tidymark_bench::load_inputs(inputs);
  const size_t bytes = tidymark_bench::total_bytes(files);
  // `atoi` turns a non-numeric count into 0, which is refused here; with no rounds the medians
  // would be 0 and the rates would divide by it.
  if (files.empty() || bytes == 0 || repeat < 1) {
    std::fprintf(stderr, "parse_vs_md4c: nothing to parse\n");
    return 2;
  }
  size_t events = 0;
  int status = 0;
  // The warm-up times are dropped, but its events stay in the total: with 5 rounds, the printed
  // count covers six passes.
  time_tidymark(files, &events);
  time_md4c(files, &status);
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int r = 0; r < repeat; ++r) {
    ours.push_back(time_tidymark(files, &events));
    theirs.push_back(time_md4c(files, &status));
  }
  const double mb = bytes / kBytesPerMegabyte;
  // For example, 50 MB with a median pass of 0.25 s gives 200 MB/s. A final ratio above 1 means
  // tidymark was faster.
  const double tidymark_rate = mb / tidymark_bench::median(ours);
  const double md4c_rate = mb / tidymark_bench::median(theirs);
  std::printf("%zu files, %.1f MB, median of %d (md4c status %d, %zu events)\n",
              files.size(), mb, repeat, status, events);
  std::printf("bench:parse: tidymark %.1f MB/s, md4c %.1f MB/s, ratio %.2f\n",
              tidymark_rate, md4c_rate, tidymark_rate / md4c_rate);
  return 0;
}
