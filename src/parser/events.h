// The event list that the parser produces and the formatter consumes.
//
// Events refer to the source by byte offset and length instead of copying it:
// a Text event covers the characters exactly as the author wrote them,
// backslash escapes and entity references included. Consumers that need the
// literal characters (the test renderer) decode the range themselves.
#pragma once

#include <cstdint>
#include <deque>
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
  ListItem,       // offset/length: the list marker in the source
  CodeBlock,      // flags: fence character ('`' or '~'), 0 when indented;
                  // data: fence length; offset/length: raw info string
  HtmlBlock,      // flags: HTML block start condition 1-7
  ThematicBreak,  // offset/length: the whole line
};
// Every block is an EnterBlock ... LeaveBlock pair, empty ones included
// (a thematic break has nothing between them). There is no event for the
// document itself; link reference definitions produce no events.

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
};

inline constexpr uint16_t kSetextHeading = 0x100;
inline constexpr uint16_t kTightList = 0x100;

/// One parse event; the meaning of flags and data depends on type and kind.
struct Event {
  EventType type;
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
  // source (a title continued on a line inside a block quote).
  std::deque<std::string> strings;
};

}  // namespace tidymark
