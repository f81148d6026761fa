#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "parser/events.h"
#include "pipeline/settings.h"

namespace tidymark {

/// Writes the document `doc` parsed from `source` in the canonical style.
/// Returns nothing when the output would grow past `max_output` bytes.
/// The result is empty or ends in exactly one line feed.
std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output);
/// Writes like the other format_events, into the memory of `buffer` (an
/// earlier output, say), so that no fresh memory is needed for the output.
std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output, std::string buffer);

}  // namespace tidymark
