// Helpers shared by the native benchmarks: loading Markdown files, a
// monotonic clock and medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tidymark_bench {

/// One input file held in memory.
struct InputFile {
  std::string path;
  std::string text;
};

/// Reads a whole file, or returns false.
inline bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

/// Loads the named files, and every .md file under the named directories in
/// path order.
inline std::vector<InputFile> load_inputs(
    const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (fs::is_directory(arg)) {
      std::vector<std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
          found.push_back(entry.path().string());
        }
      }
      std::sort(found.begin(), found.end());
      paths.insert(paths.end(), found.begin(), found.end());
    } else {
      paths.push_back(arg);
    }
  }
  std::vector<InputFile> files;
  for (const std::string& p : paths) {
    InputFile f{p, {}};
    if (!read_file(p, &f.text)) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      continue;
    }
    files.push_back(std::move(f));
  }
  return files;
}

/// Returns the seconds since an arbitrary fixed point.
inline double now_seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

/// Returns the CPU time this process has used, in seconds.
inline double cpu_seconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

/// Returns the median of the values.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Returns the total size of the files in bytes.
inline size_t total_bytes(const std::vector<InputFile>& files) {
  size_t n = 0;
  for (const InputFile& f : files) n += f.text.size();
  return n;
}

}  // namespace tidymark_bench
