// Events compared for what the meaning signature reads of them, without
// building the signature: where two event sequences read alike event by
// event, their signatures are equal, so a text whose events read like
// another's means the same without either being signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "parser/events.h"

namespace tidymark {

/// One side of a comparison: a document's events and the source they index.
struct EventSide {
  std::string_view source;
  const Document* doc;
};

/// Returns whether the meaning signature takes the same from event `a` of
/// `as` as from event `b` of `bs`: the same type and kind, and the same of
/// every field and source byte the signature reads for that kind. With
/// `runs_collapse` (no raw HTML has opened a stretch of kept white space),
/// text may differ in the length of its runs of white space.
bool reads_alike(const Event& a, const EventSide& as, const Event& b,
                 const EventSide& bs, bool runs_collapse = false);

/// Walks events [first, end) of one side beside the events of another
/// parse, taken one at a time, while they read alike. A paragraph directly
/// in a list item on one side may stand beside the same inline events
/// directly in the item on the other (a loose and a tight item): the
/// signature renders every list loose, opening such an implicit paragraph
/// at its first inline event and closing it at the next block event, as
/// the paragraph's own events do, so the two read alike.
class EventMatch {
 public:
  /// Starts a walk over `side`'s events [first, end); with `runs_collapse`
  /// as reads_alike takes it, until raw HTML holding "<code" is passed.
  void begin(const EventSide& side, size_t first, size_t end,
             bool runs_collapse);
  /// Takes the next event of the other parse; returns false once the two
  /// no longer read alike (and from then on).
  bool take(const Event& e, const EventSide& other);
  /// Returns whether every event taken read alike and `side`'s ran out
  /// with them.
  bool complete() const {
    return !failed_ && next_ == end_ && !mine_break_ && !skip_mine_ &&
           !skip_other_;
  }
  /// Returns the index of `side`'s next event.
  size_t next() const { return next_; }
  /// The last point where both sides had just passed the same block event
  /// (or the start): `side`'s index and the count of events taken there.
  /// The signatures of the two sides up to it are the same, as is their
  /// state, and no text before it looks past it.
  size_t cut_mine() const { return cut_mine_; }
  size_t cut_taken() const { return cut_taken_; }

 private:
  bool skip_paragraph(const Event& e);
  // Matches one event of the other side, a folded soft break as its own.
  bool take_one(const Event& e, const EventSide& other);
  // Returns this side's next event to match (the soft break folded into
  // the event just matched, when there is one), or nullptr at the end.
  const Event* mine_at() const;

  EventSide side_{};
  size_t next_ = 0;
  size_t end_ = 0;
  size_t taken_ = 0;
  size_t cut_mine_ = 0;
  size_t cut_taken_ = 0;
  bool runs_collapse_ = false;
  bool failed_ = false;
  // A paragraph of this side (or the other's) passed over: its end is to
  // be passed over too, where the other side stands at a block event.
  bool skip_mine_ = false;
  bool skip_other_ = false;
  // The soft break folded into this side's last event matched is next.
  bool mine_break_ = false;
  Event mine_break_event_{};
  // Whether the innermost open block of each side is a list item (for
  // which the open blocks are counted, paragraphs passed over not).
  std::vector<uint8_t> item_mine_;
  std::vector<uint8_t> item_other_;
};

}  // namespace tidymark
