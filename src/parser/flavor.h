#pragma once

#include <cstdint>

namespace tidymark {

/// The Markdown dialect a document is read in: plain CommonMark, or GitHub
/// Flavored Markdown (tables, task list items, strikethrough, autolink
/// literals and footnotes on top of CommonMark).
enum class Flavor : uint8_t { CommonMark, Gfm };

}  // namespace tidymark
