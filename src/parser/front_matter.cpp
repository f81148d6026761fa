#include "parser/front_matter.h"

namespace tidymark {

namespace {
constexpr std::string_view kOpening = "---\n";
constexpr std::string_view kClosing = "\n---\n";
}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
  if (text.substr(0, kOpening.size()) != kOpening) return {std::nullopt, text};
  // The search starts after the opening line, so "---\n---\n" is not an
  // empty block: the line feed before the second "---" belongs to the first.
  const size_t p = text.find(kClosing, kOpening.size());
  if (p == std::string_view::npos) return {std::nullopt, text};
  const size_t end = p + kClosing.size();
  std::string block;
  block.reserve(end + 1);
  block.append(text.substr(0, end));
  block.push_back('\n');
  return {std::move(block), text.substr(end)};
}

}  // namespace tidymark
