// A test-only renderer from parse events to HTML, written to produce what
// cmark and commonmark.js produce, so the parser can be checked against the
// CommonMark examples.
#pragma once

#include <string>
#include <string_view>

#include "parser/decode.h"
#include "parser/events.h"

namespace tidymark {

/// Renders the events of `doc`, parsed from `source`, as CommonMark HTML.
std::string render_html(std::string_view source, const Document& doc);

}  // namespace tidymark
