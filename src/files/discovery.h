// File discovery: from the pattern list and the file options to the ordered
// list of Markdown files the batch functions read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/path_syntax.h"
#include "pipeline/options.h"

namespace tidymark {

/// Lists the names excluded unless noDefaultExcludes is set, in order.
inline const std::vector<std::string> DEFAULT_EXCLUDES = {
    "node_modules", "target", ".git", "vendor", "dist", "build"};

/// Names the suffix that turns a directory pattern into a search for
/// Markdown files.
inline constexpr std::string_view kDirectorySearchSuffix = "/**/*.md";

/// Returns the exclusion list: the defaults unless `options` drops them,
/// then the `exclude` entries in order.
std::vector<std::string> build_exclude_list(const FileOptions* options);
/// Returns the Markdown files the patterns find, in the order found, without
/// sorting across patterns or removing duplicates; appends to `warnings`,
/// when given, the links it left alone and the patterns that name neither a
/// file nor a directory.
std::vector<std::string> collect_files(
    const std::vector<std::string>& patterns,
    const std::vector<std::string>& exclude_list,
    PathSyntax syntax = kNativePathSyntax,
    std::vector<FileWarning>* warnings = nullptr);
/// Holds one file discovery found.
struct FoundFile {
  /// The path as the results show it: the pattern, or the path the search
  /// built.
  std::string path;
  /// For a file found by a search, its absolute path with every link
  /// resolved, which is what the search judged to lie inside its tree and
  /// what is read and written; "" to use `path`.
  std::string real;
  /// Set when this is a place the search could not handle instead of a
  /// file (an unreadable directory, a name that is not UTF-8): what went
  /// wrong, without the "Failed to read: " in front.
  std::optional<std::string> error;
};

/// Returns the files collect_files finds with the exclusion list of
/// `options` and, at their places, what the searches could not handle; also
/// warns about each pattern that found nothing only
/// because a default exclusion names part of it.
std::vector<FoundFile> discover_files(const std::vector<std::string>& patterns,
                                      const FileOptions* options,
                                      std::vector<FileWarning>* warnings,
                                      PathSyntax syntax = kNativePathSyntax);
/// Returns whether the last component's extension, lower-cased, is "md".
bool is_markdown_file(std::string_view path,
                      PathSyntax syntax = kNativePathSyntax);
/// Returns whether a name component of `path` equals an excluded name.
bool is_excluded(std::string_view path,
                 const std::vector<std::string>& exclude_list,
                 PathSyntax syntax = kNativePathSyntax);

}  // namespace tidymark
