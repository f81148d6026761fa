// Placeholder until the block parser lands: every document is empty.
#include "parser/parser.h"

namespace tidymark {

Document parse_document(std::string_view) { return {}; }

}  // namespace tidymark
