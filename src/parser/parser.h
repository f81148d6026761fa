#pragma once

#include <string_view>

#include "parser/events.h"

namespace tidymark {

/// Parses `source` as CommonMark 0.31.2 (no extensions) into its event list;
/// a leading byte order mark is skipped, offsets count from source[0].
Document parse_document(std::string_view source);

}  // namespace tidymark
