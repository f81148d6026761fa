#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidymark {

/// A text split into its YAML front matter block and the body after it.
struct FrontMatterSplit {
  // "---\n", the content, "\n---\n" and one more "\n"; absent without one.
  std::optional<std::string> block;
  std::string_view body;
};

/// Splits off a front matter block ("---\n" ... "\n---\n") at the very start.
FrontMatterSplit split_front_matter(std::string_view text);

}  // namespace tidymark
