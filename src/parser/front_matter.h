#pragma once

#include <optional>
#include <string_view>

namespace tidymark {

/// A text split into its YAML front matter block and the body after it.
struct FrontMatterSplit {
  // The opening line, the content and the closing line exactly as found,
  // the closing line's line ending included when it has one; absent
  // without front matter.
  std::optional<std::string_view> block;
  std::string_view body;
};

/// Splits off a front matter block between two "---" lines at the very start.
FrontMatterSplit split_front_matter(std::string_view text);

}  // namespace tidymark
