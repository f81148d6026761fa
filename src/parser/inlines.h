// The boundary between the block parser and the inline parser.
//
// The block parser finds paragraphs and headings and hands their content to
// the inline parser as a list of source line ranges, with container prefixes
// and the leading white space of each line already removed and the line
// ending excluded. Reference definitions are collected from the start of
// paragraphs first (a link may use a definition that comes later in the
// document), then every paragraph's inlines are parsed against them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "parser/events.h"

namespace tidymark {

/// One line of inline content: a byte range of the source.
struct LineSpan {
  uint32_t offset;
  uint32_t length;
};

/// A link reference definition, spellings as in the source.
struct Definition {
  char dest_delim = 0;
  char title_delim = 0;
  std::string_view dest;
  std::string_view title;
  std::string_view label;
  uint32_t index = 0;  // a footnote label's index into Document::footnotes
};

/// Link reference definitions keyed by normalised label; the first
/// definition of a label wins.
class ReferenceMap {
 public:
  /// Makes an empty map; one that does not `keep` its definitions only
  /// lets parse_reference_definitions learn where they end.
  explicit ReferenceMap(bool keep = true);
  ~ReferenceMap();
  ReferenceMap(const ReferenceMap&) = delete;
  ReferenceMap& operator=(const ReferenceMap&) = delete;

  /// Adds a definition unless its label is already defined.
  void add(const Definition& def);
  /// Returns the definition for a raw label, or nullptr.
  const Definition* find(std::string_view raw_label) const;
  /// Returns whether no definition has been added.
  bool empty() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // made by the first add that keeps it
  bool keep_;
};

/// Parses the reference definitions at the start of a paragraph's lines into
/// `refs` and returns how many whole lines they took (0 when none); sets
/// `lines_read` to how many lines they were read from (a title read past
/// them, in GFM).
/// Strings that are not contiguous in the source are kept in `doc.strings`.
size_t parse_reference_definitions(std::string_view source,
                                   const LineSpan* lines, size_t count,
                                   ReferenceMap& refs, Document& doc,
                                   bool gfm = false,
                                   size_t* lines_read = nullptr);

/// What the inline parser reads in Flavor::Gfm beyond CommonMark.
struct GfmInlines {
  const ReferenceMap* footnotes;  // the footnote labels defined
  // Spaces before each of the lines (one per line, or none): what a lazy
  // line keeps of a tab its container prefix partly used.
  const uint8_t* pads = nullptr;
};

/// A paragraph's nodes (text left of delimiters and brackets, spans, breaks)
/// are made into events and dropped every this many nodes, at a line's
/// start where nothing is left open (under half a megabyte of them, which
/// the parser keeps for the next paragraph): a paragraph of a million short
/// lines does not hold the nodes of them all beside its events. Below it a
/// paragraph is parsed whole, as nearly all are.
inline constexpr size_t kInlinePieceNodes = 16384;

/// Parses the inline content made of `lines` and appends its events
/// (Text, spans, breaks) to `doc`; trailing spaces of the last line are
/// not content. With `gfm`, reads strikethrough, autolink literals and
/// footnote references too. When the event list must grow, it grows to
/// `grow_to` events where that is enough (the caller's estimate for the
/// whole document), else by half. A piece is tried every `piece_nodes`
/// nodes (tests try one at every line).
void parse_inlines(std::string_view source, const LineSpan* lines,
                   size_t count, const ReferenceMap& refs, Document& doc,
                   const GfmInlines* gfm = nullptr, size_t grow_to = 0,
                   size_t piece_nodes = kInlinePieceNodes);

}  // namespace tidymark
