// libFuzzer target for the whole format pipeline. The first two bytes choose
// the options, the rest is the document. On every input it checks what a
// user relies on: nothing crashes or leaks, valid UTF-8 stays valid UTF-8,
// the output is a fixed point, check_markdown agrees with a comparison, the
// output stays within its bound, and it means what the input means: the
// pipeline compares the meaning signatures of both and gives the input back
// when they differ, which hides the fault from a user but not from here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pipeline/options.h"
#include "pipeline/pipeline.h"

namespace {

using tidymark::FormatOptions;

// The pipeline's promise: past 16 times the input plus 1 MB it returns the
// input unchanged.
constexpr size_t kOutputGrowthFactor = 16;
constexpr size_t kOutputAllowance = size_t{1} << 20;

// Without reference links (which repeat a definition's destination at every
// use) the text the style writes, leaving out the prefix of each line
// (indentation and block quote marks, which grow with nesting), is a small
// multiple of the input: a backslash before a character, a fence around a
// code block, a longer list number, an autolink written as link text and
// destination. The most is an autolink's backtick, which becomes "&#96;"
// in both (ten bytes for one; as a backtick it could pair into a code span).
constexpr size_t kContentGrowthFactor = 12;
constexpr size_t kContentAllowance = 256;

constexpr size_t kOptionBytes = 2;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr uint32_t kWidths[] = {0, 1, 10, 20, 40, 80, 120};

[[noreturn]] void fail(const char* what, const FormatOptions& options) {
  std::fprintf(stderr,
               "format_fuzz: %s (wrap %s, width %u, ordered list %s, flavor %s)\n",
               what, options.wrap ? options.wrap->c_str() : "absent",
               options.width ? *options.width : 80u,
               options.ordered_list ? options.ordered_list->c_str() : "absent",
               options.flavor ? options.flavor->c_str() : "absent");
  std::abort();
}

// Builds the options from two bytes: both wrap and list words may also be
// absent or unrecognised, and the width is a small table or any byte value.
FormatOptions options_from(uint8_t a, uint8_t b) {
  static const char* const kWrapWords[] = {"always", "never",  "preserve",
                                           nullptr,  "ALWAYS", "sometimes"};
  static const char* const kListWords[] = {"ascending", "one", nullptr, "One"};
  FormatOptions options;
  if (const char* w = kWrapWords[a % 6]) options.wrap = w;
  if (const char* l = kListWords[(a / 6) % 4]) options.ordered_list = l;
  // One input in three is read as GitHub Flavored Markdown.
  static const char* const kFlavorWords[] = {nullptr, "gfm", "GFM"};
  if (const char* f = kFlavorWords[(a / 24) % 3]) options.flavor = f;
  if (b < 128) {
    options.width = kWidths[b % (sizeof kWidths / sizeof kWidths[0])];
  } else if (b < 250) {
    options.width = b - 128u;
  }
  return options;
}

// Returns whether `s` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Returns the bytes of `text` that are not line prefixes (the leading run of
// spaces, tabs and '>' of each line).
size_t content_size(std::string_view text) {
  size_t count = 0;
  bool at_line_start = true;
  for (char c : text) {
    if (c == '\n') {
      at_line_start = true;
      ++count;
      continue;
    }
    if (at_line_start && (c == ' ' || c == '\t' || c == '>')) continue;
    at_line_start = false;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes) return 0;
  const FormatOptions options = options_from(data[0], data[1]);
  const std::string_view input(
      reinterpret_cast<const char*>(data) + kOptionBytes, size - kOptionBytes);

  tidymark::FileOptions file_options;
  file_options.width = options.width;
  file_options.wrap = options.wrap;
  file_options.ordered_list = options.ordered_list;
  file_options.flavor = options.flavor;
  bool meaning_changed = false;
  const std::string out =
      tidymark::format_file_content(input, &file_options, &meaning_changed);
  if (meaning_changed) {
    fail("the formatted text would not mean the same (the input was kept)",
         options);
  }
  if (tidymark::format_markdown(input, &options) != out) {
    fail("format_markdown disagrees with format_file_content", options);
  }
  if (out.size() > input.size() * kOutputGrowthFactor + kOutputAllowance) {
    fail("output past the bound", options);
  }
  if (input.find(']') == std::string_view::npos &&
      content_size(out) >
          content_size(input) * kContentGrowthFactor + kContentAllowance) {
    fail("output text grew more than the style explains", options);
  }
  if (is_valid_utf8(input) && !is_valid_utf8(out)) {
    fail("valid UTF-8 in, invalid UTF-8 out", options);
  }
  if (tidymark::check_markdown(input, &options) != (out == input)) {
    fail("check_markdown disagrees with format_markdown", options);
  }
  const tidymark::FormatResult result =
      tidymark::format_markdown_with_result(input, &options);
  if (result.content != out || result.changed != (out != input)) {
    fail("format_markdown_with_result disagrees with format_markdown", options);
  }
  if (tidymark::format_markdown(out, &options) != out) {
    fail("output is not a fixed point", options);
  }
  if (!tidymark::check_markdown(out, &options)) {
    fail("check_markdown is false for formatted output", options);
  }
  // The formatted body is empty or ends in a line feed; a byte order mark
  // may stand alone in front of an empty body, and the input given back
  // past the bound need not end in one.
  std::string_view body = out;
  if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    body.remove_prefix(kByteOrderMark.size());
  }
  if (out != input && !body.empty() && body.back() != '\n') {
    fail("output does not end in a line feed", options);
  }
  return 0;
}
