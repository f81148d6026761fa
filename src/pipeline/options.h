// The option and result records shared by the pipeline, the file functions
// and the Node-API layer. Fields are copied from JavaScript uninterpreted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tidymark {

/// Options of the string functions; every field may be absent.
struct FormatOptions {
  std::optional<uint32_t> width;
  std::optional<std::string> wrap;
  std::optional<std::string> ordered_list;
};

/// Options of the file functions: the format options and the exclusions.
struct FileOptions : FormatOptions {
  std::optional<std::vector<std::string>> exclude;
  std::optional<bool> no_default_excludes;
};

/// The result of format_markdown_with_result.
struct FormatResult {
  std::string content;
  bool changed = false;
};

/// The outcome for one file of check_files or format_files.
struct FileResult {
  std::string path;
  bool changed = false;
  std::optional<std::string> error;
};

}  // namespace tidymark
