#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/options.h"

namespace tidymark {

/// Checks every Markdown file the patterns find; writes nothing. What
/// discovery skipped with a warning goes to `warnings` when given.
std::vector<FileResult> check_files(
    const std::vector<std::string>& patterns, const FileOptions* options,
    std::vector<FileWarning>* warnings = nullptr);
/// Rewrites every Markdown file the patterns find whose formatted text
/// differs, and reports what it did; warnings as for check_files.
std::vector<FileResult> format_files(
    const std::vector<std::string>& patterns, const FileOptions* options,
    std::vector<FileWarning>* warnings = nullptr);

}  // namespace tidymark
