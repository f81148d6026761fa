// A test-only renderer from parse events to HTML, written to produce what
// cmark and commonmark.js produce, so the parser can be checked against the
// CommonMark examples.
#pragma once

#include <string>
#include <string_view>

#include "parser/decode.h"
#include "parser/events.h"
#include "parser/flavor.h"

namespace tidymark {

/// Renders the events of `doc`, parsed from `source`, as CommonMark HTML
/// (with Flavor::Gfm, as GitHub's cmark-gfm renders it with all its
/// extensions, the tag filter included).
std::string render_html(std::string_view source, const Document& doc,
                        Flavor flavor = Flavor::CommonMark);

}  // namespace tidymark
