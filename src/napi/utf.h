// Conversions between UTF-16 (what JavaScript strings hold) and UTF-8 (what
// the core works on). They give exactly the bytes and code units the host's
// own UTF-8 conversions give, but run several times faster on text that is
// not pure ASCII, which is most of the cost of crossing the boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tidymark::napi {

/// Marks a decoding that met ill-formed UTF-8.
inline constexpr size_t kIllFormed = static_cast<size_t>(-1);

/// Returns the UTF-8 length of UTF-16 text; a lone surrogate counts as U+FFFD.
size_t utf8_length(const char16_t* units, size_t count);
/// Writes UTF-16 text as UTF-8 into `out`, which holds utf8_length() bytes;
/// a lone surrogate becomes U+FFFD, as the host writes it, and sets
/// `*replaced`. Returns the bytes written.
size_t encode_utf8(const char16_t* units, size_t count, char* out,
                   bool* replaced);
/// Tells whether UTF-16 text holds a surrogate without its partner.
bool has_lone_surrogate(const char16_t* units, size_t count);
/// Returns how many units at the start of `units` are ASCII.
size_t ascii_units(const char16_t* units, size_t count);
/// Writes `count` ASCII units to `out` as bytes.
void copy_ascii(const char16_t* units, size_t count, char* out);
/// Returns how many UTF-16 units well-formed UTF-8 text takes.
size_t utf16_length(std::string_view text);
/// Returns the length of the longest prefix of `text` that is ASCII.
size_t ascii_prefix(std::string_view text);
/// Returns the largest byte of `text` (0 for empty text): below 0x80 the
/// text is ASCII, below 0xC4 well-formed text holds nothing past U+00FF.
unsigned char max_byte(std::string_view text);
/// Decodes well-formed UTF-8 holding nothing past U+00FF into Latin-1 at
/// `out` (room for text.size() bytes, or text.data() itself); returns the
/// bytes written, or kIllFormed.
size_t decode_latin1(std::string_view text, char* out);
/// Decodes well-formed UTF-8 into UTF-16 at `out` (room for text.size()
/// units); returns the units written, or kIllFormed.
size_t decode_utf16(std::string_view text, char16_t* out);
/// Decodes well-formed UTF-8 into UTF-16; returns false for ill-formed input.
bool decode_utf8(std::string_view text, std::u16string* out);

}  // namespace tidymark::napi
