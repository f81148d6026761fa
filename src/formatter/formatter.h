#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/events.h"
#include "formatter/settings.h"

namespace tidymark {

/// How many paragraphs and headings the formatter wrote on this thread, how
/// many it parsed back, and how many climbed each rung of the ladder.
struct LadderStats {
  uint64_t blocks = 0;
  uint64_t verified = 0;
  uint64_t rung1 = 0;
  uint64_t rung2 = 0;
  uint64_t unresolved = 0;  // no rung parsed back to the block's meaning
};
/// Returns the ladder counts of the calling thread (for tests and tools).
LadderStats& ladder_stats();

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
