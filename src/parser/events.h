// The event list that the parser produces and the formatter consumes.
//
// Events refer to the source by byte offset and length instead of copying it:
// a Text event covers the characters exactly as the author wrote them,
// backslash escapes and entity references included. Consumers that need the
// literal characters (the test renderer) decode the range themselves.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace tidymark {

enum class EventType : uint8_t {
  EnterBlock,
  LeaveBlock,
  EnterSpan,
  LeaveSpan,
  Text,
};

/// Block kinds; the meaning of Event::flags and Event::data for each is given
/// beside it (on the EnterBlock event; LeaveBlock repeats kind only).
enum class BlockKind : uint8_t {
  Paragraph,      // not emitted inside the items of a tight list
  Heading,        // flags: level 1-6, | kSetextHeading for setext headings;
                  // data: the underline character of a setext heading
  BlockQuote,     //
  List,           // flags: marker ('-', '+', '*', '.', ')') | kTightList;
                  // data: start number (ordered lists)
  ListItem,       // offset/length: the list marker in the source;
                  // flags: kTaskItem, kTaskChecked (Flavor::Gfm), and in
                  // the low byte (kItemIndentMask) the columns a
                  // continuation line must be indented by to stay in the
                  // item (the marker, its indentation, the spaces after it);
                  // data: the offset of a task item's "["
  CodeBlock,      // flags: fence character ('`' or '~'), 0 when indented;
                  // data: fence length; offset/length: raw info string
  HtmlBlock,      // flags: HTML block start condition 1-7
  ThematicBreak,  // offset/length: the whole line
  // The GitHub Flavored Markdown blocks (Flavor::Gfm only).
  Table,               // flags: column count; data: index into
                       // Document::table_aligns of its first column
  TableRow,            // flags: kTableHeader for the header row;
                       // offset/length: the row's line
  TableCell,           // flags (LeaveBlock too): kTableExtraCell past
                       // the column count;
                       // offset/length: the cell's text, trimmed
  FootnoteDefinition,  // offset/length: the label between "[^" and "]"
};
// Every block is an EnterBlock ... LeaveBlock pair, empty ones included
// (a thematic break has nothing between them). LeaveBlock's data is the
// block's last source line, counted from 1 (a closing fence or a setext
// underline included, blank lines after the block not). There is no event
// for the document itself; link reference definitions produce no events.

/// Inline span kinds. EnterSpan's offset/length cover the opening delimiter
/// ("*", "**", "[", "![", "<" of an autolink, the backtick string); LeaveSpan's
/// cover the closing one (for a link, from "]" to the end of its "(...)" or
/// "[label]" part).
enum class SpanKind : uint8_t {
  Emphasis,  // flags: delimiter character ('*' or '_')
  Strong,    // flags: delimiter character ('*' or '_')
  Link,      // data: index into Document::links
  Image,     // data: index into Document::links
  Code,      // flags: length of the backtick string; content arrives as
             // TextKind::Code pieces separated by SoftBreak events
  Strikethrough,  // flags: length of the tilde runs (1 or 2; Flavor::Gfm)
};

/// Leaf kinds: every Text event has one.
enum class TextKind : uint8_t {
  Normal,      // inline text as written (escapes and entities undecoded)
  Code,        // a piece of code span content, one per source line
  InlineHtml,  // raw HTML inside a paragraph or heading
  CodeLine,    // one line of a code block, line ending excluded;
               // data: spaces to put before it (from a partly used tab)
  HtmlLine,    // one line of an HTML block, line ending excluded;
               // data: spaces to put before it (from a partly used tab)
  SoftBreak,   // a line ending inside inline content; offset at the ending
  HardBreak,   // flags: '\\' for a backslash break, ' ' for trailing spaces
  FootnoteReference,  // "[^label]" whose label has a definition; data:
                      // its index into Document::footnotes (Flavor::Gfm)
  FootnoteText,  // a "[^...]" read as a footnote reference that no
                 // definition matches, one event per source line of it
                 // (kFootnoteTextGoesOn on the later ones); data: its index
                 // into Document::footnote_texts, or kFootnoteAsWritten
                 // when it shows as its one line is written (Flavor::Gfm)
};

inline constexpr uint16_t kSetextHeading = 0x100;
inline constexpr uint16_t kFootnoteTextGoesOn = 1;
inline constexpr uint32_t kFootnoteAsWritten = UINT32_MAX;
inline constexpr uint16_t kTightList = 0x100;
inline constexpr uint16_t kTaskItem = 0x100;
inline constexpr uint16_t kTaskChecked = 0x200;
inline constexpr uint16_t kItemIndentMask = 0xFF;
inline constexpr uint16_t kTableHeader = 1;
inline constexpr uint16_t kTableExtraCell = 1;

/// How a table column's cells are aligned (its delimiter row's colons).
enum class TableAlign : uint8_t { None, Left, Center, Right };

/// One parse event; the meaning of flags and data depends on type and kind.
struct Event {
  EventType type : 7;
  // A soft line break follows the event at its end (offset + length) and
  // has no event of its own: set on a Text of TextKind::Normal or a
  // LeaveSpan whose range ends where the line does. Lines of a paragraph
  // mostly end so, and one event a line instead of two halves the list of
  // a paragraph of short lines. Elsewhere (spaces dropped before the line
  // ending, after raw HTML or a code span's piece) the break is a Text
  // event of TextKind::SoftBreak. See folded_soft_break.
  bool soft_break_after : 1;
  uint8_t kind;
  uint16_t flags;
  uint32_t offset;  // byte offset into the source given to the parser
  uint32_t length;  // byte length of the source range
  uint32_t data;

  BlockKind block() const { return static_cast<BlockKind>(kind); }
  SpanKind span() const { return static_cast<SpanKind>(kind); }
  TextKind text() const { return static_cast<TextKind>(kind); }
};

enum class LinkKind : uint8_t {
  Inline,     // [text](dest "title")
  Full,       // [text][label]
  Collapsed,  // [text][]
  Shortcut,   // [text]
  Uri,        // <scheme:rest>
  Email,      // <user@host>
  // The autolink literals of Flavor::Gfm, written without angle brackets;
  // dest is the text as written.
  WwwLiteral,    // www.example.com (the link goes to "http://" + dest)
  UrlLiteral,    // http://, https:// or ftp:// and the rest
  EmailLiteral,  // user@host ("mailto:" + dest), or mailto:/xmpp: and
                 // the address, which is the link as written (dest_delim
                 // ':' then)
};

/// What a link or image carries, as spelled in the source: the inline link's
/// own destination and title, or those of the matching definition.
struct LinkDetail {
  LinkKind kind = LinkKind::Inline;
  char dest_delim = 0;   // '<' when written <...>, else 0
  char title_delim = 0;  // '"', '\'' or '(' when there is a title, else 0
  std::string_view dest;   // raw, without the angle brackets
  std::string_view title;  // raw, without its delimiters
  std::string_view label;  // raw label of a reference link (Full: the
                           // second bracket pair; Collapsed/Shortcut: text)
};

/// The parsed document: the events in order and the data they index.
struct Document {
  std::vector<Event> events;
  std::vector<LinkDetail> links;
  // Storage for LinkDetail strings that are not one contiguous piece of the
  // source (a title continued on a line inside a block quote). A list
  // keeps each string in place as more are added, and unlike a deque
  // allocates nothing while empty, as it is in nearly every parse.
  std::list<std::string> strings;
  // Flavor::Gfm: the column alignments of every table, and the label of
  // the first definition of each footnote label that a reference uses,
  // in the order of first definition (raw, as between "[^" and "]").
  std::vector<TableAlign> table_aligns;
  std::vector<std::string_view> footnotes;
  // Flavor::Gfm: what GitHub's renderer shows for each "[^...]" that no
  // definition matches: "[^", the first bytes of its raw label and "]".
  std::vector<std::string_view> footnote_texts;
  // Whether the source defines any link reference (or, Flavor::Gfm, any
  // footnote label): whether a label may be found when looked up.
  bool has_definitions = false;
};

static_assert(sizeof(Event) == 16, "an event is 16 bytes");

/// Whether the event is a soft or hard line break.
inline bool is_line_break(const Event& e) {
  return e.type == EventType::Text && (e.text() == TextKind::SoftBreak ||
                                       e.text() == TextKind::HardBreak);
}

/// Whether the event is a soft line break of its own.
inline bool is_soft_break(const Event& e) {
  return e.type == EventType::Text && e.text() == TextKind::SoftBreak;
}

/// Returns the soft line break folded into `e` as the event it stands for.
inline Event folded_soft_break(const Event& e) {
  Event b{};
  b.type = EventType::Text;
  b.kind = static_cast<uint8_t>(TextKind::SoftBreak);
  b.offset = e.offset + e.length;
  return b;
}

/// Whether a soft line break comes right before event `index` of `events`:
/// one of its own or one folded into the event before.
inline bool soft_break_before(const std::vector<Event>& events,
                              size_t index) {
  return index > 0 && (events[index - 1].soft_break_after ||
                       is_soft_break(events[index - 1]));
}

/// Walks events [begin, end) of a list with each soft break folded into an
/// event as an event of its own, right after that event.
class EventWalk {
 public:
  EventWalk(const std::vector<Event>& events, size_t begin, size_t end)
      : events_(&events), at_(begin), end_(end) {}
  /// Whether every event was passed.
  bool done() const { return !in_break_ && at_ >= end_; }
  /// Returns the event at the walk's place.
  const Event& event() const { return in_break_ ? break_ : (*events_)[at_]; }
  /// Moves on by one event.
  void next() {
    if (!in_break_ && (*events_)[at_].soft_break_after) {
      in_break_ = true;
      break_ = folded_soft_break((*events_)[at_]);
      return;
    }
    in_break_ = false;
    ++at_;
  }

 private:
  const std::vector<Event>* events_;
  size_t at_;
  size_t end_;
  bool in_break_ = false;
  Event break_{};
};

/// Whether a link of this kind was made by finding a label's definition.
inline bool is_reference(LinkKind kind) {
  switch (kind) {
    case LinkKind::Full:
    case LinkKind::Collapsed:
    case LinkKind::Shortcut:
      return true;
    case LinkKind::Inline:
    case LinkKind::Uri:
    case LinkKind::Email:
    case LinkKind::WwwLiteral:
    case LinkKind::UrlLiteral:
    case LinkKind::EmailLiteral:
      return false;
  }
  return false;
}

/// Whether events [begin, end) of `doc` hold a label that was found: a
/// reference link or image, or a footnote reference.
inline bool finds_label(const Document& doc, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const Event& e = doc.events[i];
    if (e.type == EventType::Text && e.text() == TextKind::FootnoteReference) {
      return true;
    }
    if (e.type == EventType::EnterSpan &&
        (e.span() == SpanKind::Link || e.span() == SpanKind::Image) &&
        is_reference(doc.links[e.data].kind)) {
      return true;
    }
  }
  return false;
}

}  // namespace tidymark
