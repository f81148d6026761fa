#pragma once

#include <string_view>

#include "parser/events.h"

namespace tidymark {

/// Parses `source` as CommonMark 0.31.2 (no extensions) into its event list;
/// a leading byte order mark is skipped, offsets count from source[0].
Document parse_document(std::string_view source);
/// Parses like parse_document, but reads a leading U+FEFF as text: for a
/// body that follows front matter or a byte order mark already looked past.
Document parse_document_body(std::string_view source);

}  // namespace tidymark
