// Events compared for what the meaning signature reads of them, without
// building the signature: where two event sequences read alike event by
// event, their signatures are equal, so a text whose events read like
// another's means the same without either being signed.
#pragma once

#include <string_view>

#include "parser/events.h"

namespace tidymark {

/// One side of a comparison: a document's events and the source they index.
struct EventSide {
  std::string_view source;
  const Document* doc;
};

/// Returns whether the meaning signature takes the same from event `a` of
/// `as` as from event `b` of `bs`: the same type and kind, and the same of
/// every field and source byte the signature reads for that kind.
bool reads_alike(const Event& a, const EventSide& as, const Event& b,
                 const EventSide& bs);

}  // namespace tidymark
