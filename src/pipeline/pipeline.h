#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/options.h"
#include "pipeline/settings.h"

namespace tidymark {

/// Returns the whole formatted text: front matter, then the formatted body.
std::string format_document(std::string_view text,
                            const FormatSettings& settings);
/// Returns whether `text` is already in canonical form.
bool check_markdown(std::string_view text, const FormatOptions* options);
/// Returns the formatted text.
std::string format_markdown(std::string_view text,
                            const FormatOptions* options);
/// Marks a call whose output may take any length.
inline constexpr size_t kNoOutputLimit = std::numeric_limits<size_t>::max();
/// Writes the formatted text into `*out`, reusing its memory (the output
/// of an earlier call, say); returns false, as soon as it is known and with
/// `*out` left unspecified, when the output would be longer than
/// `max_output` bytes.
bool format_markdown_into(std::string_view text, const FormatOptions* options,
                          std::string* out,
                          size_t max_output = kNoOutputLimit);
/// Returns the formatted text and whether it differs from `text`.
FormatResult format_markdown_with_result(std::string_view text,
                                         const FormatOptions* options);
/// Returns what format_markdown_with_result does, or nothing when the
/// output would be longer than `max_output` bytes.
std::optional<FormatResult> format_markdown_with_result(
    std::string_view text, const FormatOptions* options, size_t max_output);
/// Returns the formatted text of a file's content under the file options;
/// sets `*meaning_changed` (when given) when the formatted text would not
/// have meant the same and the content is returned as it was.
std::string format_file_content(std::string_view text,
                                const FileOptions* options,
                                bool* meaning_changed = nullptr);

}  // namespace tidymark
