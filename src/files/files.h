#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/options.h"

namespace tidymark {

/// Checks every Markdown file the patterns find; writes nothing.
std::vector<FileResult> check_files(const std::vector<std::string>& patterns,
                                    const FileOptions* options);
/// Rewrites every Markdown file the patterns find whose formatted text
/// differs, and reports what it did.
std::vector<FileResult> format_files(const std::vector<std::string>& patterns,
                                     const FileOptions* options);

}  // namespace tidymark
