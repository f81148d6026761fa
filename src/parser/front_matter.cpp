#include "parser/front_matter.h"

namespace tidymark {

namespace {

constexpr std::string_view kFence = "---";

// The length of the fence line at `pos` ("---", then spaces or tabs, then a
// line ending: "\n", "\r\n", or the end of the text when `may_end_text`),
// its line ending included; 0 when the line there is no fence. Editors on
// Windows write "\r\n", and trailing blanks are invisible in them, so both
// belong to the line as much as the hyphens do.
size_t fence_line_length(std::string_view text, size_t pos,
                         bool may_end_text) {
  if (text.compare(pos, kFence.size(), kFence) != 0) return 0;
  size_t i = pos + kFence.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return may_end_text ? i - pos : 0;
  if (text[i] == '\n') return i + 1 - pos;
  if (text[i] == '\r') {
    if (i + 1 == text.size()) return may_end_text ? i + 1 - pos : 0;
    if (text[i + 1] == '\n') return i + 2 - pos;
  }
  return 0;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
  const size_t opening = fence_line_length(text, 0, false);
  if (opening == 0) return {std::nullopt, text};
  // The first content line is never the closing one, so "---\n---\n" is not
  // an empty block: the second "---" opens the content.
  size_t line = text.find('\n', opening);
  while (line != std::string_view::npos) {
    const size_t start = line + 1;
    const size_t closing = fence_line_length(text, start, true);
    if (closing != 0) {
      const size_t end = start + closing;
      return {text.substr(0, end), text.substr(end)};
    }
    line = text.find('\n', start);
  }
  return {std::nullopt, text};
}

}  // namespace tidymark
