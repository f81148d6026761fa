// UTF-8 helpers for file contents, file names and glob patterns.
#pragma once

#include <string>
#include <string_view>

namespace tidymark {

/// Returns whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or
/// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
/// Returns `bytes` as UTF-8 text, each maximal invalid subpart replaced by
/// U+FFFD.
std::string to_text_lossy(std::string_view bytes);
/// Returns `bytes` as UTF-8 text with each byte of an invalid sequence
/// written as "\x" and two hexadecimal digits.
std::string escape_invalid_utf8(std::string_view bytes);
/// Decodes well-formed UTF-8 into code points; returns false on invalid input.
bool decode_utf8(std::string_view bytes, std::u32string* out);

}  // namespace tidymark
