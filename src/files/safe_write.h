// Rewriting a file in place without ever leaving it damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidymark {

/// Replaces the content of the file at `path` (read as `original`) with
/// `replacement` in place, restoring `original` when any step fails; returns
/// the failure description, or nothing on success.
std::optional<std::string> rewrite_file(const std::string& path,
                                        std::string_view original,
                                        std::string_view replacement);

}  // namespace tidymark
