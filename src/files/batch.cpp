// check_files and format_files: one FileResult per discovered file, in the
// order discovery found them; a failing file never stops the batch.
#include "files/discovery.h"
#include "files/files.h"
#include "files/platform.h"
#include "files/safe_write.h"
#include "files/utf8.h"
#include "pipeline/pipeline.h"

namespace tidymark {

namespace {

constexpr std::string_view kReadFailure = "Failed to read: ";
constexpr std::string_view kWriteFailure = "Failed to write: ";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

enum class BatchMode { Check, Format };

// Reads the file as UTF-8 text; on failure stores the error in `result`.
bool read_text(const std::string& path, std::string* text, FileResult* result) {
  const int err = fsys::read_whole_file(path, text);
  if (err != 0) {
    result->error = std::string(kReadFailure) + fsys::describe_os_error(err);
    return false;
  }
  if (!is_valid_utf8(*text)) {
    result->error = std::string(kReadFailure) + std::string(kInvalidUtf8);
    return false;
  }
  return true;
}

FileResult process_file(const std::string& path, const FileOptions* options,
                        BatchMode mode) {
  FileResult result;
  result.path = to_text_lossy(path);
  std::string text;
  if (!read_text(path, &text, &result)) return result;
  const std::string formatted = format_file_content(text, options);
  if (formatted == text) return result;
  switch (mode) {
    case BatchMode::Check:
      result.changed = true;
      break;
    case BatchMode::Format:
      if (std::optional<std::string> err =
              rewrite_file(path, text, formatted)) {
        result.error = std::string(kWriteFailure) + *err;
      } else {
        result.changed = true;
      }
      break;
  }
  return result;
}

std::vector<FileResult> run_batch(const std::vector<std::string>& patterns,
                                  const FileOptions* options, BatchMode mode) {
  // Discovery is finished before the first file is read, so rewriting a
  // file cannot change what is found.
  const std::vector<std::string> files =
      collect_files(patterns, build_exclude_list(options));
  std::vector<FileResult> results;
  results.reserve(files.size());
  for (const std::string& path : files) {
    results.push_back(process_file(path, options, mode));
  }
  return results;
}

}  // namespace

std::vector<FileResult> check_files(const std::vector<std::string>& patterns,
                                    const FileOptions* options) {
  return run_batch(patterns, options, BatchMode::Check);
}

std::vector<FileResult> format_files(const std::vector<std::string>& patterns,
                                     const FileOptions* options) {
  return run_batch(patterns, options, BatchMode::Format);
}

}  // namespace tidymark
