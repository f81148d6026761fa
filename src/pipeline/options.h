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
  std::optional<std::string> flavor;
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

/// Names what a file warning is about.
enum class FileWarningKind {
  /// A symbolic link found by a search leads out of the tree searched.
  LinkOutside,
  /// A pattern found nothing because a default exclusion names part of it.
  DefaultExclusion,
  /// A pattern names something that is neither a file nor a directory.
  NotRegularFile,
  /// A checked file's formatted text would not mean what the file means.
  UnsafeFormat,
};

/// Something discovery skipped, or a check could not judge, that the caller
/// should hear about; it is not a failure.
struct FileWarning {
  FileWarningKind kind = FileWarningKind::LinkOutside;
  /// The link as found, or the pattern.
  std::string path;
  /// One sentence about `path`, without the path itself.
  std::string message;
  /// Where a link leads, every link resolved ("" when that cannot be told).
  std::optional<std::string> target;
  /// The excluded name behind a DefaultExclusion.
  std::optional<std::string> name;
};

/// The outcome for one file of check_files or format_files.
struct FileResult {
  std::string path;
  bool changed = false;
  std::optional<std::string> error;
  /// The formatted text would not have meant the same, so the file was
  /// taken as it is (formatting leaves it with an error, checking warns).
  bool unsafe_format = false;
};

}  // namespace tidymark
