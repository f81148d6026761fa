// Format throughput of tidymark's whole pipeline (format_markdown with the
// default options) beside md4c's md_html, which parses and renders to HTML,
// on the same bytes in the same process, and the peak memory of formatting.
//
// Memory is measured by counting: this program replaces the global operator
// new and delete, so every allocation of the C++ core is seen with its size.
// For one document, the peak of live bytes during format_markdown, less what
// was live before the call and less the returned output, is what formatting
// needed beyond its input and output; it is reported per input byte, for a
// first call on a fresh thread. The same figure is given for documents made
// of one short line repeated ("- a", "> a"...), the worst case per byte.
//
//   format_vs_md4c [--repeat N] [--flavor gfm] DIR_OR_FILE...
//
// With --flavor gfm it formats in GitHub Flavored Markdown, and also in
// CommonMark in the same run, and ends with
//   bench:format (gfm): gfm X MB/s, commonmark Y MB/s, ratio R
#include <md4c-html.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "pipeline/pipeline.h"

namespace {

using tidymark_bench::InputFile;

constexpr int kDefaultRepeat = 5;
constexpr double kBytesPerMegabyte = 1e6;
// Files smaller than this are dominated by fixed allocations (a first block
// of a vector), so the per-byte memory figure is reported for larger ones.
constexpr size_t kMemoryMinFileBytes = 64 * 1024;
// Documents of one short line repeated are where the parse's per-line and
// per-block structures weigh most against the input; each shape is measured
// on a document of this size. Some are measured under a wrap mode too: one
// paragraph of a million lines that the formatter rewrites ("_a_" as "*a*",
// a hard break of spaces as a backslash, lines joined) is verified whole.
constexpr size_t kShortLineDocumentBytes = size_t{4} << 20;
struct ShortLine {
  const char* line;
  const char* wrap;  // nullptr: the default options
};
constexpr ShortLine kShortLines[] = {
    {"- a\n", nullptr}, {"a\n", nullptr},   {"> a\n", nullptr},
    {"1. a\n", nullptr}, {"# a\n", nullptr}, {"*a*\n", nullptr},
    {"_a_\n", nullptr}, {"a  \n", nullptr}, {"*a*\n", "always"}};
// Every block carries its size in a header this large, which keeps the
// alignment malloc gives.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);

size_t g_live_bytes = 0;
size_t g_peak_bytes = 0;

void* counted_alloc(size_t size, size_t align) {
  const size_t header = align > kHeaderBytes ? align : kHeaderBytes;
  void* base = nullptr;
  if (header == kHeaderBytes) {
    base = std::malloc(size + header);
  } else if (posix_memalign(&base, header, size + header) != 0) {
    base = nullptr;
  }
  if (base == nullptr) throw std::bad_alloc();
  char* p = static_cast<char*>(base) + header;
  reinterpret_cast<size_t*>(p)[-1] = size;
  reinterpret_cast<size_t*>(p)[-2] = header;
  g_live_bytes += size;
  if (g_live_bytes > g_peak_bytes) g_peak_bytes = g_live_bytes;
  return p;
}

void counted_free(void* ptr) {
  if (ptr == nullptr) return;
  char* p = static_cast<char*>(ptr);
  const size_t size = reinterpret_cast<size_t*>(p)[-1];
  const size_t header = reinterpret_cast<size_t*>(p)[-2];
  g_live_bytes -= size;
  std::free(p - header);
}

}  // namespace

void* operator new(size_t size) { return counted_alloc(size, 0); }
void* operator new[](size_t size) { return counted_alloc(size, 0); }
void* operator new(size_t size, std::align_val_t a) {
  return counted_alloc(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
  return counted_alloc(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  counted_free(p);
}

namespace {

void append_output(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<std::string*>(userdata)->append(text, size);
}

double time_tidymark(const std::vector<InputFile>& files, size_t* out_bytes,
                     const tidymark::FormatOptions* options = nullptr) {
  const double start = tidymark_bench::now_seconds();
  for (const InputFile& f : files) {
    *out_bytes += tidymark::format_markdown(f.text, options).size();
  }
  return tidymark_bench::now_seconds() - start;
}

double time_md4c(const std::vector<InputFile>& files, size_t* out_bytes) {
  std::string html;
  const double start = tidymark_bench::now_seconds();
  for (const InputFile& f : files) {
    html.clear();
    md_html(f.text.data(), static_cast<MD_SIZE>(f.text.size()), append_output,
            &html, MD_DIALECT_COMMONMARK, 0);
    *out_bytes += html.size();
  }
  return tidymark_bench::now_seconds() - start;
}

// Returns the bytes formatting `text` needed beyond its input and output.
// The call runs on a thread of its own, where every buffer the core keeps
// per thread starts empty: the figure is that of a first call, and memory
// an earlier call left for reuse is not taken as already there.
size_t extra_memory(const std::string& text,
                    const tidymark::FormatOptions* options = nullptr) {
  size_t extra = 0;
  std::thread([&text, &extra, options] {
    const size_t before = g_live_bytes;
    g_peak_bytes = before;
    const std::string out = tidymark::format_markdown(text, options);
    const size_t peak = g_peak_bytes - before;
    extra = peak > out.size() ? peak - out.size() : 0;
  }).join();
  return extra;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = kDefaultRepeat;
  std::vector<std::string> inputs;
  bool gfm = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--flavor") == 0 && i + 1 < argc) {
      gfm = std::strcmp(argv[++i], "gfm") == 0;
    } else {
      inputs.push_back(argv[i]);
    }
  }
  const std::vector<InputFile> files = tidymark_bench::load_inputs(inputs);
  const size_t bytes = tidymark_bench::total_bytes(files);
  if (files.empty() || bytes == 0 || repeat < 1) {
    std::fprintf(stderr, "format_vs_md4c: nothing to format\n");
    return 2;
  }
  if (gfm) {
    tidymark::FormatOptions options;
    options.flavor = "gfm";
    size_t out = 0;
    time_tidymark(files, &out, &options);
    time_tidymark(files, &out);
    std::vector<double> gfm_times;
    std::vector<double> commonmark_times;
    for (int r = 0; r < repeat; ++r) {
      gfm_times.push_back(time_tidymark(files, &out, &options));
      commonmark_times.push_back(time_tidymark(files, &out));
    }
    const double mb = bytes / kBytesPerMegabyte;
    const double gfm_rate = mb / tidymark_bench::median(gfm_times);
    const double commonmark_rate = mb / tidymark_bench::median(commonmark_times);
    std::printf("%zu files, %.1f MB, median of %d\n", files.size(), mb, repeat);
    std::printf(
        "bench:format (gfm): gfm %.1f MB/s, commonmark %.1f MB/s, ratio %.2f\n",
        gfm_rate, commonmark_rate, gfm_rate / commonmark_rate);
    return 0;
  }
  size_t ours_out = 0;
  size_t html_out = 0;
  time_tidymark(files, &ours_out);
  time_md4c(files, &html_out);
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int r = 0; r < repeat; ++r) {
    ours.push_back(time_tidymark(files, &ours_out));
    theirs.push_back(time_md4c(files, &html_out));
  }
  const double mb = bytes / kBytesPerMegabyte;
  const double tidymark_rate = mb / tidymark_bench::median(ours);
  const double md4c_rate = mb / tidymark_bench::median(theirs);

  double worst_ratio = 0;
  std::string worst_file;
  for (const InputFile& f : files) {
    if (f.text.size() < kMemoryMinFileBytes) continue;
    const double ratio =
        static_cast<double>(extra_memory(f.text)) / f.text.size();
    if (ratio > worst_ratio) {
      worst_ratio = ratio;
      worst_file = f.path;
    }
  }
  std::string all;
  all.reserve(bytes + files.size());
  for (const InputFile& f : files) {
    all += f.text;
    all += '\n';
  }
  const double all_ratio = static_cast<double>(extra_memory(all)) / all.size();
  const size_t all_bytes = all.size();
  all = std::string();
  std::string short_lines;
  double short_worst = 0;
  for (const ShortLine& shape : kShortLines) {
    std::string doc;
    const size_t length = std::strlen(shape.line);
    doc.reserve(kShortLineDocumentBytes);
    while (doc.size() + length <= kShortLineDocumentBytes) doc += shape.line;
    tidymark::FormatOptions options;
    if (shape.wrap != nullptr) options.wrap = shape.wrap;
    const double ratio =
        static_cast<double>(extra_memory(doc, &options)) / doc.size();
    if (ratio > short_worst) short_worst = ratio;
    const std::string text(shape.line, length - 1);
    const std::string mode =
        shape.wrap != nullptr ? std::string(" (") + shape.wrap + ")" : "";
    char figure[64];
    std::snprintf(figure, sizeof figure, "%s\"%s\"%s %.2f",
                  short_lines.empty() ? "" : ", ", text.c_str(), mode.c_str(),
                  ratio);
    short_lines += figure;
  }

  std::printf("%zu files, %.1f MB, median of %d\n", files.size(), mb, repeat);
  std::printf(
      "memory: %.2f bytes per input byte beyond input and output for all "
      "files as one document (%.1f MB); worst file of 64 KB or more %.2f "
      "(%s)\n",
      all_ratio, all_bytes / kBytesPerMegabyte, worst_ratio,
      worst_file.empty() ? "none" : worst_file.c_str());
  std::printf(
      "memory on short-line documents (%.0f MB of one line repeated): %s; "
      "worst %.2f\n",
      kShortLineDocumentBytes / kBytesPerMegabyte, short_lines.c_str(),
      short_worst);
  std::printf(
      "bench:format: tidymark %.1f MB/s, md4c-html %.1f MB/s, ratio %.2f\n",
      tidymark_rate, md4c_rate, tidymark_rate / md4c_rate);
  return 0;
}
