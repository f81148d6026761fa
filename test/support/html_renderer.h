// A test-only renderer from parse events to HTML, written to produce what
// cmark and commonmark.js produce, so the parser can be checked against the
// CommonMark examples.
#pragma once

#include <string>
#include <string_view>

#include "parser/events.h"

namespace tidymark {

/// Renders the events of `doc`, parsed from `source`, as CommonMark HTML.
std::string render_html(std::string_view source, const Document& doc);

/// Appends `raw` to `out` with backslash escapes and entity references
/// decoded, as CommonMark decodes text, destinations and titles.
void decode_markdown_text(std::string_view raw, std::string* out);

/// Appends `url` to `out` percent-encoded the way commonmark.js encodes
/// link destinations (already encoded sequences are kept).
void append_normalized_url(std::string_view url, std::string* out);

/// Appends `text` to `out` with `&`, `<`, `>` and `"` escaped and U+0000
/// replaced by U+FFFD.
void append_escaped_html(std::string_view text, std::string* out);

}  // namespace tidymark
