// HTML5 named character references, for decoding entity references the way
// CommonMark does (the meaning signature and the test renderer).
#pragma once

#include <string_view>

namespace tidymark {

/// Returns the UTF-8 text of the named entity `name` (without '&' and ';'),
/// or nullptr when HTML5 defines no such entity.
const char* find_entity(std::string_view name);

}  // namespace tidymark
