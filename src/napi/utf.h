// Conversions between UTF-16 (what JavaScript strings hold) and UTF-8 (what
// the core works on). They give exactly the bytes and code units the host's
// own UTF-8 conversions give, but run several times faster on text that is
// not pure ASCII, which is most of the cost of crossing the boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tidymark::napi {

/// Returns the UTF-8 length of UTF-16 text; a lone surrogate counts as U+FFFD.
size_t utf8_length(const char16_t* units, size_t count);
/// Writes UTF-16 text as UTF-8 into `out`, which holds utf8_length() bytes;
/// a lone surrogate becomes U+FFFD, as the host writes it.
void encode_utf8(const char16_t* units, size_t count, char* out);
/// Returns the length of the longest prefix of `text` that is ASCII.
size_t ascii_prefix(std::string_view text);
/// Decodes well-formed UTF-8 into UTF-16; returns false for ill-formed input.
bool decode_utf8(std::string_view text, std::u16string* out);

}  // namespace tidymark::napi
