// The formatter's state and handlers, shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/formatter.h"
#include "formatter/inline.h"
#include "formatter/line_writer.h"
#include "formatter/verify_pieces.h"
#include "meaning/meaning.h"
#include "parser/events.h"
#include "parser/parser.h"
#include "formatter/settings.h"

namespace tidymark {

/// Consumes the events of one document and writes it in canonical form.
class Formatter {
 public:
  /// Prepares a run over `doc`, parsed from `source`, writing into the
  /// memory of `buffer`.
  Formatter(std::string_view source, const Document& doc,
            const FormatSettings& settings, size_t max_output,
            std::string buffer = {}, WrittenBlocks* written = nullptr);
  /// Formats the whole document; returns nothing once the output passes the
  /// bound.
  std::optional<std::string> run();

 private:
  // What a container (the document, a block quote, a list item) has
  // written last, so the next block knows how to join it.
  enum class Last : uint8_t { Nothing, Paragraph, List, Other };
  struct Container {
    bool is_item;
    Last last;
    bool last_ordered;  // for Last::List: the list was ordered
    char last_marker;   // for Last::List: its bullet or delimiter
    bool blank_before;  // an empty line was due before the container opened
    bool checked_box = false;  // a task item whose box is checked
    bool is_footnote = false;  // a footnote definition, not a list item
  };
  struct ListState {
    bool ordered;
    char marker;  // '-' or '*' for bullets, '.' or ')' after numbers
    uint64_t count;
  };

  // Event loop (formatter.cpp).
  void enter_block(size_t index);
  void leave_block(size_t index);
  void text(size_t index);
  void inline_event(size_t index);
  void flush_inline();
  void note_block(Last last);

  // Blocks (blocks.cpp).
  void leave_heading(size_t index);
  void enter_quote();
  void leave_quote();
  void enter_code_block(size_t index);
  void code_line(const Event& event);
  void leave_code_block();
  void enter_html_block(size_t index);
  void html_line(size_t index);
  void leave_html_block();
  void thematic_break();

  // Ignore directives (ignore.cpp).
  enum class IgnoreDirective : uint8_t { None, Next, Start, End };
  /// Returns which directive the block starting at `index` is, if any.
  IgnoreDirective directive_at(size_t index) const;
  /// Writes the directive starting at `index` and the source lines it keeps,
  /// and moves past their events; returns false when `index` starts no
  /// directive that keeps anything.
  bool keep_ignored(size_t index);
  /// Returns the index of the last event of the block (or tight item text)
  /// that starts at `index`, and stores its last source line.
  size_t block_end(size_t index, uint32_t* last_line);
  /// Returns the source line, counted from 1, that holds byte `offset`.
  uint32_t line_of(size_t offset);
  /// Returns source line `line` without its line ending.
  std::string_view source_line(uint32_t line) const;
  /// Returns where source line `line` begins (the source's end past it).
  size_t line_start(uint32_t line) const;
  /// Returns where the line after the one holding `pos` begins, or npos
  /// when that is the last line.
  size_t next_line(size_t pos) const;
  /// Marks where every kLinesPerMark-th source line begins.
  void mark_lines();
  /// A kept source line and where its content begins once the source's
  /// container prefixes are taken off.
  struct KeptLine {
    std::string_view line;
    size_t pos;     // first byte of the content
    size_t column;  // the source column of `pos`
    size_t spare;   // columns of a partly used tab to write as spaces
    bool lazy;      // a lazy continuation line: some prefix was missing
  };
  /// Takes the prefixes of the open containers off a kept source line.
  KeptLine strip_kept_line(std::string_view line) const;
  /// Returns whether the line's tabs keep their width under the output's
  /// prefixes.
  bool keeps_in_place(const KeptLine& kept) const;
  /// Notes the reference links among events [begin, end] in pending_links_;
  /// returns false when one cannot be given a definition.
  bool keep_links(size_t begin, size_t end);
  /// Returns whether the kept text whose last event is `end` ends inside a
  /// fenced code block or HTML block that no end line closed.
  bool ends_open(size_t end);
  /// Returns whether the whole document ends that way.
  bool document_ends_open();
  /// Returns whether `s` lies in the source of a kept range.
  bool in_kept_text(std::string_view s) const;
  /// Writes the definitions of the reference links in kept text.
  void write_kept_definitions();
  // GFM tables (tables.cpp).
  void enter_table(size_t index);
  /// Returns whether the paragraph before the table at `index` is read
  /// with its pipes unescaped, which only its place right before keeps.
  bool pipes_unescaped_before(size_t index) const;
  void enter_table_row();
  void leave_table_cell();
  void leave_table();
  // GFM footnote definitions (lists.cpp).
  void enter_footnote_definition(size_t index);

  // Verification and the fallback ladder (verify.cpp).
  /// Writes the paragraph (heading_level 0) or heading whose inline events
  /// are [begin, end), built into inline_, on the lowest rung of the
  /// ladder whose lines parse back to its meaning.
  void write_inline_block(size_t begin, size_t end, unsigned heading_level);
  /// Returns whether the block just written parses back to the meaning of
  /// events [begin, end); `marker_line` tells that its first line carries
  /// an item's marker (GFM reads a task box from that line).
  bool written_block_means(size_t begin, size_t end, unsigned heading_level,
                           bool marker_line);
  /// Returns whether the first line written, which carries an item's
  /// marker, reads as a task box other than the item's own (or none).
  bool reads_other_box() const;
  /// Returns whether the block just written cannot mean anything else, so
  /// that it needs no parse (the prefilter).
  bool spared_by_prefilter(size_t begin, size_t end, unsigned heading_level);
  static bool one_block(const Document& back, unsigned heading_level);
  /// Adds to verify_got_ the inline content of the task item that `back`,
  /// parsed from `lines`, begins with; returns whether `back` is one task
  /// item of one paragraph (and the footnote definitions after it).
  bool add_task_paragraph(std::string_view lines, const Document& back);
  /// Writes into footnote_stub_ an empty definition of each footnote label
  /// that events [begin, end) refer to; returns whether there is one.
  bool footnote_stub(size_t begin, size_t end);
  /// Returns whether the judge keeps the white space of the block whose
  /// inline events begin at `begin` as it is (see write_inline_block).
  bool keeps_white_space(size_t begin);
  bool written_as_source(size_t begin, size_t end) const;
  bool parsed_alike(const Document& back, std::string_view lines,
                    size_t begin, size_t end, unsigned heading_level) const;
  bool heading_written_as_source(size_t begin, size_t end) const;
  bool source_lines_fit(size_t begin, size_t end) const;
  void write_source_lines(size_t begin, size_t end);
  /// Returns whether `e` is a piece of an unmatched footnote reference's
  /// text that begins a line of its own.
  static bool goes_on_next_line(const Event& e);
  /// Returns where the source line that event `e` stands on ends.
  size_t line_end_after(const Event& e) const;
  /// Returns where the source line of the text at `offset` is written
  /// from: before a vertical tab or form feed that precedes it.
  size_t source_line_start(size_t offset) const;
  /// Writes the heading of events [begin, end) as the source spelled its
  /// text, in ATX form where it is one line.
  void write_heading_source(size_t begin, size_t end, unsigned heading_level);

  // Lists (lists.cpp).
  void enter_list(size_t index);
  void leave_list();
  void enter_item(size_t index);
  void leave_item();
  /// Returns the index after the empty block quote starting at `index`, or
  /// `index` when none starts there.
  size_t skip_empty_quote(size_t index) const;
  bool first_item_fills_marker_line(size_t list_index) const;

  std::string_view source_;
  const Document& doc_;
  FormatSettings settings_;
  WrittenBlocks* written_;  // told where top-level blocks go, or null
  LineWriter writer_;
  InlineWriter inline_;
  static constexpr size_t kNoRun = SIZE_MAX;
  size_t run_begin_ = kNoRun;         // first inline event not written yet
  size_t position_ = 0;               // index of the event being handled
  size_t html_blank_begin_ = kNoRun;  // first blank HTML line not written
  bool html_wrote_ = false;           // the open HTML block has written a line
  bool html_blank_before_ = false;
  int html_type_ = 0;              // start condition of the open HTML block
  size_t html_last_line_ = kNoRun;  // its last line written
  // The depth of containers_ that an HTML block left open (see
  // leave_html_block) stands in, while the empty line after it would go
  // on it; 0 when there is none.
  size_t html_open_depth_ = 0;
  std::vector<Container> containers_;
  // The open block quotes and list items as the source wrote them: for an
  // item, the columns its continuation lines are indented by; for a quote,
  // kQuoteIndent; kOpaqueIndent for a container whose source prefix kept
  // text does not take off (a footnote definition).
  static constexpr uint32_t kQuoteIndent = 0;
  static constexpr uint32_t kOpaqueIndent = UINT32_MAX;
  std::vector<uint32_t> source_indents_;
  // Where source lines 1, 1 + kLinesPerMark, ... begin, built lazily: a
  // directive looks up few lines, and a table of every line weighed 4
  // bytes a line of the whole document (a line is found from its mark).
  static constexpr uint32_t kLinesPerMark = 64;
  std::vector<uint32_t> line_marks_;
  // The links (indices into doc_.links) of kept text that need a
  // definition, and those of the range being considered.
  std::vector<uint32_t> kept_links_;
  std::vector<uint32_t> pending_links_;
  // The source bytes of the kept ranges, in order.
  struct KeptSpan {
    uint32_t begin;
    uint32_t end;
  };
  std::vector<KeptSpan> kept_spans_;
  enum class DocumentEnd : uint8_t { Unknown, Open, Closed };
  DocumentEnd document_end_ = DocumentEnd::Unknown;
  std::vector<ListState> lists_;
  std::string fence_;
  std::string marker_;
  // The table being written: its columns, its alignments' index in
  // Document::table_aligns, and the text of its cells row after row.
  size_t table_columns_ = 0;
  size_t table_aligns_ = 0;
  size_t table_rows_ = 0;
  std::vector<std::string> table_cells_;
  std::vector<size_t> table_row_sizes_;
  // The event (the LeaveBlock) at which the last paragraph or heading was
  // written whose lines were shown to mean it by themselves, as one block
  // defining nothing; and whether the last check showed that much.
  size_t verified_at_ = kNoRun;
  bool verified_alone_ = false;
  // A written block's lines and their parse, reused from block to block.
  std::string verify_lines_;
  std::string footnote_stub_;  // definitions the block's lines are read with
  std::string verify_box_;     // the lines as a task item's, after its box
  std::string_view verify_view_;  // the lines: in the output, or verify_lines_
  ParseScratch verify_scratch_;
  MeaningSignature verify_want_{MeaningSignature::Form::Text};
  MeaningSignature verify_got_{MeaningSignature::Form::Text};
  // A paragraph's lines of piece_sizes().paragraph_bytes or more are
  // verified in pieces first (see verify_pieces.h).
  std::unique_ptr<PieceVerifier> pieces_;  // made for the first such one
  // The source's signature up to the block being written, kept only where
  // the source holds a "<pre><code" (see keeps_white_space).
  bool pre_in_source_ = false;
  MeaningSignature context_{MeaningSignature::Form::Hash};
  size_t context_at_ = 0;  // the events added to context_
  bool keep_white_space_ = false;  // the block being written is in one
};

/// Returns how many columns `text` takes in a monospaced font: East Asian
/// wide and fullwidth characters two, combining marks none, others one.
size_t display_width(std::string_view text);

}  // namespace tidymark
