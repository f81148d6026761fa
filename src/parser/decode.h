// The characters Markdown source stands for: backslash escapes and entity
// references decoded, destinations percent-encoded, text escaped for HTML,
// as CommonMark renderers do it. Shared by the meaning signature and the
// test renderer.
#pragma once

#include <string>
#include <string_view>

namespace tidymark {

/// Appends `raw` to `out` with backslash escapes and entity references
/// decoded, as CommonMark decodes text, destinations and titles.
void decode_markdown_text(std::string_view raw, std::string* out);

/// Appends `url` to `out` percent-encoded the way commonmark.js encodes
/// link destinations (already encoded sequences are kept).
void append_normalized_url(std::string_view url, std::string* out);

/// Appends `text` to `out` with `&`, `<`, `>` and `"` escaped and U+0000
/// replaced by U+FFFD.
void append_escaped_html(std::string_view text, std::string* out);

/// Returns whether `c` is an ASCII punctuation character (what a backslash
/// escapes).
inline bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
         (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace tidymark
