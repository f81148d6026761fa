// Stand-in for the inline parser so the block parser can be used end to end:
// every line of inline content becomes one Normal text event, with soft
// breaks between lines, and no reference definition is recognised. The
// inline parser proper replaces this file.
#include "parser/inlines.h"

namespace tidymark {

struct ReferenceMap::Impl {
  bool empty = true;
};

ReferenceMap::ReferenceMap() : impl_(new Impl) {}
ReferenceMap::~ReferenceMap() = default;
void ReferenceMap::add(const Definition&) { impl_->empty = false; }
const Definition* ReferenceMap::find(std::string_view) const { return nullptr; }
bool ReferenceMap::empty() const { return impl_->empty; }

size_t parse_reference_definitions(std::string_view, const LineSpan*, size_t,
                                   ReferenceMap&, Document&) {
  return 0;
}

void parse_inlines(std::string_view source, const LineSpan* lines, size_t count,
                   const ReferenceMap&, Document& doc) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t length = lines[i].length;
    if (i + 1 == count) {
      while (length > 0 && (source[lines[i].offset + length - 1] == ' ' ||
                            source[lines[i].offset + length - 1] == '\t')) {
        --length;
      }
    }
    if (i > 0) {
      doc.events.push_back(
          Event{EventType::Text, static_cast<uint8_t>(TextKind::SoftBreak), 0,
                lines[i - 1].offset + lines[i - 1].length, 0, 0});
    }
    doc.events.push_back(Event{EventType::Text,
                               static_cast<uint8_t>(TextKind::Normal), 0,
                               lines[i].offset, length, 0});
  }
}

}  // namespace tidymark
