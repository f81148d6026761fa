// Placeholder until the formatter lands.
#include "formatter/formatter.h"

namespace tidymark {

std::optional<std::string> format_events(std::string_view, const Document&,
                                         const FormatSettings&, size_t) {
  return std::string();
}

}  // namespace tidymark
