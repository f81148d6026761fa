// The formatter's state and handlers, shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/inline.h"
#include "formatter/line_writer.h"
#include "parser/events.h"
#include "pipeline/settings.h"

namespace tidymark {

/// Consumes the events of one document and writes it in canonical form.
class Formatter {
 public:
  /// Prepares a run over `doc`, parsed from `source`, writing into the
  /// memory of `buffer`.
  Formatter(std::string_view source, const Document& doc,
            const FormatSettings& settings, size_t max_output,
            std::string buffer = {});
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
  void enter_html_block();
  void html_line(size_t index);
  void leave_html_block();
  void thematic_break();

  // Lists (lists.cpp).
  void enter_list(size_t index);
  void leave_list();
  void enter_item();
  void leave_item();
  /// Returns the index after the empty block quote starting at `index`, or
  /// `index` when none starts there.
  size_t skip_empty_quote(size_t index) const;
  bool first_item_fills_marker_line(size_t list_index) const;

  std::string_view source_;
  const Document& doc_;
  FormatSettings settings_;
  LineWriter writer_;
  InlineWriter inline_;
  static constexpr size_t kNoRun = SIZE_MAX;
  size_t run_begin_ = kNoRun;         // first inline event not written yet
  size_t position_ = 0;               // index of the event being handled
  size_t html_blank_begin_ = kNoRun;  // first blank HTML line not written
  bool html_wrote_ = false;           // the open HTML block has written a line
  bool html_blank_before_ = false;
  std::vector<Container> containers_;
  std::vector<ListState> lists_;
  std::string fence_;
  std::string marker_;
};

}  // namespace tidymark
