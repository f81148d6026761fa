/*
 * Turns a parsed document into HTML in one forward pass over its event list. render_html makes a
 * Renderer for a single call; run() hands each event to a handler, which appends to one output
 * string, cutting text out of the source by the event's offset and length and then unescaping,
 * decoding and escaping it as its place requires. What an event means depends on the elements open
 * around it, so stacks and depth counters are raised on enter and lowered on leave, and the events
 * must nest properly. With the GFM flavor, footnotes are numbered before the pass, rendered into
 * buffers of their own during it and written as a section after it.
 */
#include "html_renderer.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "parser/decode.h"

namespace tidymark {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends a code span's content: line endings become spaces, and one space
// is stripped from both ends when both are spaces and the content is not
// all spaces. https://spec.commonmark.org/0.31.2/#code-spans
void append_code_span(std::string_view content, std::string* out) {
  // The size test has to come first, because front() and back() are undefined on an empty view.
  // Content " `` " becomes "``", while "  " is kept whole since it has nothing but spaces.
  if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
      content.find_first_not_of(' ') != std::string_view::npos) {
    content = content.substr(1, content.size() - 2);
  }
  append_escaped_html(content, out);
}

// The tags GitHub's tag filter disarms in raw HTML, by writing their "<" as
// "&lt;". https://github.github.com/gfm/#disallowed-raw-html-extension-
constexpr std::string_view kFilteredTags[] = {
    "title", "textarea", "style", "xmp", "iframe",
    "noembed", "noframes", "script", "plaintext",
};

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return, whatever the locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns whether raw[0] == '<' opens or closes a filtered tag.
bool is_filtered_tag(std::string_view raw) {
  // Below three bytes there is no room for "<", a name and what follows it; the test also makes
  // raw[1] below valid.
  if (raw.size() < 3 || raw[0] != '<') return false;
  for (std::string_view name : kFilteredTags) {
    // In "</Script>" the comparison starts at index 2, past the slash, and ends at index 8 on ">",
    // so the tag is filtered.
    size_t i = raw[1] == '/' ? 2 : 1;
    size_t k = 0;
    while (i < raw.size() && k < name.size()) {
      char c = raw[i];
      // The table is lower case, so folding the input alone makes the comparison ignore ASCII
      // case.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[k]) break;
      ++i;
      ++k;
    }
    // A name that reaches the very end of the text is no match; append_html adds the line ending
    // where one follows. In "<titles>" the name "title" is matched in full, but the "s" after it
    // fails the tests below.
    if (k < name.size() || i == raw.size()) continue;
    if (is_c_space(raw[i]) || raw[i] == '>') return true;
    // A slash counts only as part of "/>": "<script/>" is filtered and "<script/x>" is not.
    if (raw[i] == '/' && i + 1 < raw.size() && raw[i + 1] == '>') return true;
  }
  return false;
}

// Keeps a view of the source and a reference to the document, so both must outlive it. It is good
// for one run(): the output is moved out and the footnote counts are not reset.
class Renderer {
 public:
  Renderer(std::string_view source, const Document& doc, Flavor flavor)
      : src_(source), doc_(doc), gfm_(flavor == Flavor::Gfm) {}

  std::string run() {
    out_.reserve(src_.size() * 2);
    // The numbers must be ready before the first event is rendered: a definition can come before
    // its first reference, and enter_block decides by the number whether to keep it.
    if (gfm_) number_footnotes();
    const std::vector<Event>& events = doc_.events;
    // The position is a member rather than a local so that handlers can look at the event after
    // the current one.
    for (index_ = 0; index_ < events.size(); ++index_) {
      const Event& e = events[index_];
      switch (e.type) {
        case EventType::EnterBlock:
          enter_block(e);
          break;
        case EventType::LeaveBlock:
          leave_block(e);
          break;
        case EventType::EnterSpan:
          enter_span(e);
          break;
        case EventType::LeaveSpan:
          leave_span(e);
          break;
        case EventType::Text:
          text(e);
          break;
      }
      // A soft break folded into an event is rendered as a text event of its own, after the event
      // that carries it; index_ still points at the carrier.
      if (e.soft_break_after) text(folded_soft_break(e));
    }
    if (gfm_) write_footnotes();
    return std::move(out_);
  }

 private:
  // One entry for each index of doc_.footnotes; html is set when the definition that is to be
  // shown ends.
  struct Footnote {
    uint32_t number = 0;      // 0 while no reference has been seen
    uint32_t references = 0;  // references seen so far
    bool rendered = false;    // its first definition has been rendered
    std::string html;
  };

  // The view points into the source, or into kept_ when pipes were unescaped, so it stays valid
  // for the life of the renderer.
  std::string_view range(const Event& e) {
    return unescape_pipes(src_.substr(e.offset, e.length));
  }
  // cmark-gfm reads a table cell with every "\|" made "|" before parsing
  // it, so inside cells the pipes are unescaped in every text.
  std::string_view unescape_pipes(std::string_view raw) {
    if (cell_depth_ == 0 || raw.find("\\|") == std::string_view::npos) {
      return raw;
    }
    // A deque leaves its existing strings in place when it grows. In a vector they could move, and
    // views of short strings handed out earlier would dangle.
    std::string& copy = kept_.emplace_back();
    for (size_t i = 0; i < raw.size(); ++i) {
      // Drops the backslash and lets the next round copy the pipe: "a\|b" becomes "a|b". Of two
      // backslashes before a pipe only the second is dropped, so "\\|" becomes "\|".
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '|') continue;
      copy.push_back(raw[i]);
    }
    return copy;
  }

  // cmark-gfm numbers footnotes by their first reference and counts each
  // one's references.
  void number_footnotes() {
    footnotes_.resize(doc_.footnotes.size());
    uint32_t next = 0;
    for (const Event& e : doc_.events) {
      if (e.type == EventType::Text &&
          e.text() == TextKind::FootnoteReference) {
        Footnote& f = footnotes_[e.data];
        // References to the indices 2, 0, 2 in that order give footnote 2 the number 1 and
        // footnote 0 the number 2; order_ then holds {2, 0}.
        if (f.number == 0) f.number = ++next;
      }
    }
    // `next` is now the number of different footnotes referenced, so each slot is filled exactly
    // once below.
    order_.assign(next, 0);
    for (size_t i = 0; i < footnotes_.size(); ++i) {
      if (footnotes_[i].number != 0) order_[footnotes_[i].number - 1] = i;
    }
  }

  void append_label_href(std::string_view label) {
    // The same path serves the ids and the links to them, which keeps the two equal for any label.
    std::string url;
    append_normalized_url(label, &url);
    append_escaped_html(url, &out_);
  }

  void write_backrefs(uint32_t index) {
    const Footnote& f = footnotes_[index];
    const std::string_view label = doc_.footnotes[index];
    // The suffixes must match the ids written for references in text(): the first has none, the
    // second ends in "-2". With no references nothing is written.
    for (uint32_t i = 1; i <= f.references; ++i) {
      if (i > 1) out_.push_back(' ');
      out_.append("<a href=\"#fnref-");
      append_label_href(label);
      if (i > 1) out_.append("-" + std::to_string(i));
      out_.append(
          "\" class=\"footnote-backref\" data-footnote-backref "
          "aria-label=\"Back to content\">\xE2\x86\xA9");
      if (i > 1) out_.append("<sup class=\"footnote-ref\">" + std::to_string(i) + "</sup>");
      out_.append("</a>");
    }
  }

  // The footnotes that are referenced, in the order of their numbers, in a
  // section at the end (unreferenced ones are not shown).
  void write_footnotes() {
    // Without a referenced footnote there is no section at all, not an empty one.
    if (order_.empty()) return;
    cr();
    out_.append("<section class=\"footnotes\" data-footnotes>\n<ol>\n");
    for (size_t index : order_) {
      out_.append("<li id=\"fn-");
      append_label_href(doc_.footnotes[index]);
      out_.append("\">\n");
      out_.append(footnotes_[index].html);
      out_.append("</li>\n");
    }
    out_.append("</ol>\n</section>\n");
  }

  // Sends the output to a buffer of its own until end_capture: a footnote
  // (held back for the end) or a table cell past the column count (never
  // shown).
  void begin_capture() {
    // A stack, because captures may nest, such as an extra cell of a table inside a footnote. The
    // new buffer starts empty, so the first cr() in it adds no line feed.
    saved_.push_back(std::move(out_));
    out_.clear();
  }
  std::string end_capture() {
    // Must be paired with begin_capture: the innermost saved output becomes current again, and the
    // caller may keep or drop the captured text.
    std::string captured = std::move(out_);
    out_ = std::move(saved_.back());
    saved_.pop_back();
    return captured;
  }
  void cr() {
    // Ends the line only if one is begun, so neighbouring blocks can both call this without making
    // an empty line.
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
  }
  void tag(std::string_view t) {
    // Inside an image the output is the value of its alt attribute, where text is kept but markup
    // must not appear.
    if (image_depth_ == 0) out_.append(t);
  }

  void enter_block(const Event& e) {
    switch (e.block()) {
      case BlockKind::Paragraph:
        cr();
        out_.append("<p>");
        break;
      case BlockKind::Heading:
        cr();
        out_.append("<h");
        // The low byte of the flags is the level, turned into one digit; it is stored because the
        // closing tag needs it again.
        heading_level_ = static_cast<char>('0' + (e.flags & 0xFF));
        out_.push_back(heading_level_);
        out_.push_back('>');
        break;
      case BlockKind::BlockQuote:
        cr();
        out_.append("<blockquote>\n");
        break;
      case BlockKind::List: {
        cr();
        const char marker = static_cast<char>(e.flags & 0xFF);
        if (marker == '.' || marker == ')') {
          // The start attribute is left out for 1, the default in HTML; a list starting at 3 gets
          // <ol start="3">.
          if (e.data != 1) {
            out_.append("<ol start=\"" + std::to_string(e.data) + "\">\n");
          } else {
            out_.append("<ol>\n");
          }
          lists_.push_back(true);
        } else {
          out_.append("<ul>\n");
          lists_.push_back(false);
        }
        break;
      }
      case BlockKind::ListItem:
        cr();
        // No line feed follows here: text coming straight after stays on the same line, while a
        // child block starts a new one through cr().
        out_.append("<li>");
        if (e.flags & kTaskItem) {
          out_.append((e.flags & kTaskChecked)
                          ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                          : "<input type=\"checkbox\" disabled=\"\" /> ");
        }
        break;
      case BlockKind::CodeBlock: {
        cr();
        out_.append("<pre><code");
        // For a code block with non-zero flags the event's range is the info string. It is decoded
        // before its first word is taken.
        if (e.flags != 0 && e.length > 0) {
          std::string info;
          decode_markdown_text(range(e), &info);
          const size_t word = info.find_first_of(" \t\n");
          // With info "ruby x" the class is "language-ruby"; without white space npos makes substr
          // take everything. Zero means that the info starts with white space, and then no class
          // is written.
          if (word != 0) {
            out_.append(" class=\"language-");
            append_escaped_html(std::string_view(info).substr(0, word), &out_);
            out_.push_back('"');
          }
        }
        out_.push_back('>');
        break;
      }
      case BlockKind::HtmlBlock:
        cr();
        break;
      case BlockKind::ThematicBreak:
        cr();
        out_.append("<hr />\n");
        break;
      case BlockKind::Table:
        cr();
        out_.append("<table>\n");
        // The rows and cells that follow read these fields. They hold one table at a time, and
        // table_aligns_ is where its columns begin in doc_.table_aligns.
        table_columns_ = e.flags;
        table_aligns_ = e.data;
        table_body_ = false;
        break;
      case BlockKind::TableRow:
        cr();
        header_row_ = (e.flags & kTableHeader) != 0;
        if (header_row_) {
          out_.append("<thead>\n");
        } else if (!table_body_) {
          // The body is opened by the first row that is not a header, so a table with only a
          // header has no tbody; leave_block closes it by the same flag.
          out_.append("<tbody>\n");
          table_body_ = true;
        }
        out_.append("<tr>\n");
        row_cells_ = 0;
        break;
      case BlockKind::TableCell:
        // Raised before the test for an extra cell, because leave_block lowers it for both sorts
        // of cell.
        ++cell_depth_;
        if (e.flags & kTableExtraCell) {
          // An extra cell is rendered into a buffer that is thrown away and is not counted in
          // row_cells_, which keeps column numbers within the table.
          begin_capture();
          break;
        }
        open_cell(row_cells_++);
        break;
      case BlockKind::FootnoteDefinition: {
        Footnote& f = footnotes_[e.data];
        // Kept only if something refers to the footnote and no earlier definition was rendered for
        // it. Others are still rendered, into a buffer that is dropped, so that the events inside
        // them are handled as usual.
        footnote_shown_.push_back(f.number != 0 && !f.rendered);
        footnote_index_.push_back(e.data);
        backref_written_.push_back(false);
        f.rendered = true;
        begin_capture();
        break;
      }
    }
  }

  void open_cell(uint32_t column) {
    out_.append(header_row_ ? "<th" : "<td");
    // The column must be below the table's column count; beyond it this would read another table's
    // alignment or past the end.
    switch (doc_.table_aligns[table_aligns_ + column]) {
      case TableAlign::None:
        break;
      case TableAlign::Left:
        out_.append(" align=\"left\"");
        break;
      case TableAlign::Center:
        out_.append(" align=\"center\"");
        break;
      case TableAlign::Right:
        out_.append(" align=\"right\"");
        break;
    }
    out_.push_back('>');
  }

  void close_cell() { out_.append(header_row_ ? "</th>\n" : "</td>\n"); }

  // Whether the event after the current one ends a footnote definition.
  bool footnote_ends_next() const {
    const std::vector<Event>& events = doc_.events;
    return index_ + 1 < events.size() &&
           events[index_ + 1].type == EventType::LeaveBlock &&
           events[index_ + 1].block() == BlockKind::FootnoteDefinition;
  }

  void leave_block(const Event& e) {
    switch (e.block()) {
      case BlockKind::Paragraph:
        // This holds only for a paragraph directly inside the footnote. If the last one sits in a
        // list, the next event closes the list item, and the back links are written when the
        // footnote ends.
        if (!footnote_index_.empty() && footnote_ends_next()) {
          // The last paragraph of a footnote ends with its back links.
          out_.push_back(' ');
          write_backrefs(footnote_index_.back());
          backref_written_.back() = true;
        }
        out_.append("</p>\n");
        break;
      case BlockKind::Heading: {
        out_.append("</h");
        out_.push_back(heading_level_);
        out_.append(">\n");
        break;
      }
      case BlockKind::BlockQuote:
        cr();
        out_.append("</blockquote>\n");
        break;
      case BlockKind::List:
        cr();
        out_.append(lists_.back() ? "</ol>\n" : "</ul>\n");
        lists_.pop_back();
        break;
      case BlockKind::ListItem:
        out_.append("</li>\n");
        break;
      case BlockKind::CodeBlock:
        out_.append("</code></pre>\n");
        break;
      case BlockKind::HtmlBlock:
        cr();
        break;
      case BlockKind::ThematicBreak:
        break;
      case BlockKind::Table:
        cr();
        if (table_body_) out_.append("</tbody>\n");
        out_.append("</table>\n");
        break;
      case BlockKind::TableRow:
        // A short row is filled with empty cells.
        for (; row_cells_ < table_columns_; ++row_cells_) {
          // With three columns and one cell written, row_cells_ is 1, and the loop adds empty
          // cells for columns 1 and 2, each with its own alignment.
          open_cell(row_cells_);
          close_cell();
        }
        out_.append("</tr>\n");
        if (header_row_) out_.append("</thead>\n");
        header_row_ = false;
        break;
      case BlockKind::TableCell:
        --cell_depth_;
        if (e.flags & kTableExtraCell) {
          end_capture();
        } else {
          close_cell();
        }
        break;
      case BlockKind::FootnoteDefinition: {
        const uint32_t index = footnote_index_.back();
        // Reached when the footnote does not end in a paragraph of its own. The links must be
        // written before end_capture, or they would land in the surrounding output.
        if (!backref_written_.back()) {
          write_backrefs(index);
          out_.push_back('\n');
        }
        std::string html = end_capture();
        // The flag was settled on entry, so the text of a repeated definition cannot replace the
        // first one's.
        if (footnote_shown_.back()) footnotes_[index].html = std::move(html);
        footnote_shown_.pop_back();
        footnote_index_.pop_back();
        backref_written_.pop_back();
        break;
      }
    }
  }

  void enter_span(const Event& e) {
    switch (e.span()) {
      case SpanKind::Emphasis:
        tag("<em>");
        break;
      case SpanKind::Strong:
        tag("<strong>");
        break;
      case SpanKind::Link: {
        const LinkDetail& link = doc_.links[e.data];
        // Pushed before the image test, since leave_span pops in either case.
        links_.push_back(link.kind);
        // A link inside an image adds only its text to the alt value; its closing tag is held back
        // by tag().
        if (image_depth_ > 0) break;
        out_.append("<a href=\"");
        append_destination(link);
        out_.push_back('"');
        if (!link.title.empty()) {
          out_.append(" title=\"");
          append_decoded(unescape_pipes(link.title));
          out_.push_back('"');
        }
        out_.push_back('>');
        break;
      }
      case SpanKind::Image: {
        const LinkDetail& link = doc_.links[e.data];
        links_.push_back(link.kind);
        // Only the outermost image writes a tag; the text of a nested one runs on into the same
        // alt value. The attribute is left open here, and leave_span closes it.
        if (image_depth_++ > 0) break;
        out_.append("<img src=\"");
        append_destination(link);
        out_.append("\" alt=\"");
        break;
      }
      case SpanKind::Code:
        // The content is gathered in code_ first, because whether the outer spaces are stripped
        // can be told only once all of it is known.
        in_code_ = true;
        code_.clear();
        break;
      case SpanKind::Strikethrough:
        tag("<del>");
        break;
    }
  }

  void leave_span(const Event& e) {
    switch (e.span()) {
      case SpanKind::Emphasis:
        tag("</em>");
        break;
      case SpanKind::Strong:
        tag("</strong>");
        break;
      case SpanKind::Link:
        links_.pop_back();
        tag("</a>");
        break;
      case SpanKind::Image: {
        links_.pop_back();
        // Leaving a nested image only lowers the depth. At zero the alt value is complete, and the
        // title can follow as an attribute of its own.
        if (--image_depth_ > 0) break;
        out_.push_back('"');
        const LinkDetail& link = doc_.links[e.data];
        if (!link.title.empty()) {
          out_.append(" title=\"");
          append_decoded(unescape_pipes(link.title));
          out_.push_back('"');
        }
        out_.append(" />");
        break;
      }
      case SpanKind::Code:
        in_code_ = false;
        if (image_depth_ > 0) {
          append_code_span(code_, &out_);
        } else {
          out_.append("<code>");
          append_code_span(code_, &out_);
          out_.append("</code>");
        }
        break;
      case SpanKind::Strikethrough:
        tag("</del>");
        break;
    }
  }

  void text(const Event& e) {
    switch (e.text()) {
      case TextKind::Normal:
        // Autolink text is shown as written: escapes are not decoded there
        // (an e-mail literal is found in text already decoded).
        if (!links_.empty() && is_autolink(links_.back()) &&
            links_.back() != LinkKind::EmailLiteral) {
          append_escaped_html(range(e), &out_);
        } else {
          append_decoded(range(e));
        }
        break;
      case TextKind::Code:
        code_.append(e.data, ' ');
        code_.append(range(e));
        break;
      case TextKind::InlineHtml: {
        // The tag filter reads a tag name that ends the piece as going on
        // (cmark-gfm has the line ending after it).
        const std::vector<Event>& events = doc_.events;
        const bool line_follows =
            index_ + 1 < events.size() &&
            events[index_ + 1].type == EventType::Text &&
            events[index_ + 1].text() == TextKind::SoftBreak;
        append_html(range(e), line_follows);
        break;
      }
      case TextKind::CodeLine:
        out_.append(e.data, ' ');
        append_escaped_html(range(e), &out_);
        out_.push_back('\n');
        break;
      case TextKind::HtmlLine:
        out_.append(e.data, ' ');
        // The line feed is appended right after, so the filter is told of it and "<script" at the
        // end of a line is caught.
        append_html(range(e), true);
        out_.push_back('\n');
        break;
      case TextKind::FootnoteReference: {
        // Counted before writing, so the first reference sees 1 and gets no suffix, and the third
        // gets an id ending in "-3".
        Footnote& f = footnotes_[e.data];
        ++f.references;
        if (image_depth_ > 0) {
          out_.append(std::to_string(f.number));
          break;
        }
        out_.append("<sup class=\"footnote-ref\"><a href=\"#fn-");
        append_label_href(doc_.footnotes[e.data]);
        out_.append("\" id=\"fnref-");
        append_label_href(doc_.footnotes[e.data]);
        if (f.references > 1) out_.append("-" + std::to_string(f.references));
        out_.append("\" data-footnote-ref>" + std::to_string(f.number) +
                    "</a></sup>");
        break;
      }
      case TextKind::FootnoteText:
        // A piece marked as going on writes nothing. The piece without the mark writes the text,
        // either its own range or the entry of footnote_texts that e.data selects; it is escaped
        // but not decoded.
        if ((e.flags & kFootnoteTextGoesOn) == 0) {
          append_escaped_html(e.data == kFootnoteAsWritten
                                  ? range(e)
                                  : doc_.footnote_texts[e.data],
                              &out_);
        }
        break;
      case TextKind::SoftBreak:
        // Inside a code span the break belongs to the collected content, where a line ending
        // counts as a space.
        if (in_code_) {
          code_.push_back(' ');
        } else {
          out_.push_back('\n');
        }
        break;
      case TextKind::HardBreak:
        // In alt text the tag is dropped but the line feed stays, so the words on both sides
        // remain apart.
        tag("<br />");
        out_.push_back('\n');
        break;
    }
  }

  // E-mail literals count as autolinks here, but both callers set them apart because their text
  // and destination are decoded.
  static bool is_autolink(LinkKind kind) {
    switch (kind) {
      case LinkKind::Uri:
      case LinkKind::Email:
      case LinkKind::WwwLiteral:
      case LinkKind::UrlLiteral:
      case LinkKind::EmailLiteral:
        return true;
      case LinkKind::Inline:
      case LinkKind::Full:
      case LinkKind::Collapsed:
      case LinkKind::Shortcut:
        return false;
    }
    return false;
  }

  // Raw HTML, through the tag filter in GFM; `line_follows` tells whether
  // a line ending follows the text.
  void append_html(std::string_view raw, bool line_follows) {
    if (!gfm_) {
      append_raw(raw);
      return;
    }
    // The added line feed is only for the filter to look at: the loop stops at raw.size(), so it
    // is never written.
    std::string with_end(raw);
    if (line_follows) with_end.push_back('\n');
    const std::string_view all(with_end);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<' && is_filtered_tag(all.substr(i))) {
        // Replacing the "<" is enough to disarm the tag; the rest is copied as it is, so "<title>"
        // becomes "&lt;title>".
        out_.append("&lt;");
      } else {
        append_raw(raw.substr(i, 1));
      }
    }
  }

  void append_raw(std::string_view raw) {
    for (char c : raw) {
      // A NUL byte is written as U+FFFD, the replacement character.
      if (c == '\0') {
        out_.append(kReplacement);
      } else {
        out_.push_back(c);
      }
    }
  }

  void append_decoded(std::string_view raw) {
    // Decoding appends to its target, so text left from an earlier call must be cleared.
    scratch_.clear();
    decode_markdown_text(raw, &scratch_);
    append_escaped_html(scratch_, &out_);
  }

  void append_destination(const LinkDetail& link) {
    scratch_.clear();
    // The prefix goes in before the destination, so that the whole URL passes through
    // normalization together.
    if (link.kind == LinkKind::Email ||
        (link.kind == LinkKind::EmailLiteral && link.dest_delim == 0)) {
      scratch_.append("mailto:");
    }
    if (link.kind == LinkKind::WwwLiteral) scratch_.append("http://");
    const std::string_view dest = unescape_pipes(link.dest);
    // Backslashes and entities in these autolinks are literal and are kept as written; other
    // destinations are decoded first.
    if (is_autolink(link.kind) && link.kind != LinkKind::EmailLiteral) {
      scratch_.append(dest);
    } else {
      decode_markdown_text(dest, &scratch_);
    }
    std::string url;
    append_normalized_url(scratch_, &url);
    // Escaping for the attribute comes last; done earlier, the normalization would work on HTML
    // entities instead of the URL.
    append_escaped_html(url, &out_);
  }

  std::string_view src_;
  const Document& doc_;
  bool gfm_;
  size_t index_ = 0;  // the event being rendered
  std::string out_;
  std::vector<std::string> saved_;  // outputs set aside by begin_capture
  std::deque<std::string> kept_;    // unescaped copies range() handed out
  uint32_t table_columns_ = 0;
  uint32_t table_aligns_ = 0;
  // Cells opened in the current row without the extra ones; also the column of the next cell.
  uint32_t row_cells_ = 0;
  // Above zero while a cell is open, which turns on the unescaping of pipes.
  uint32_t cell_depth_ = 0;
  bool table_body_ = false;
  bool header_row_ = false;
  std::vector<Footnote> footnotes_;
  std::vector<size_t> order_;  // footnote indices by number
  // The footnote definitions being rendered, innermost last.
  std::vector<uint32_t> footnote_index_;
  // This and backref_written_ grow and shrink in step with footnote_index_, one entry for each
  // open definition.
  std::vector<bool> footnote_shown_;
  std::vector<bool> backref_written_;
  // Shared by append_decoded and append_destination, each of which overwrites it, so nothing in it
  // outlasts a call.
  std::string scratch_;
  std::string code_;
  std::vector<bool> lists_;  // true for ordered
  // Kinds of the open links and images, innermost last; text() asks the last one whether to
  // decode.
  std::vector<LinkKind> links_;
  int image_depth_ = 0;
  bool in_code_ = false;
  // The level is only on the EnterBlock event; headings never nest.
  char heading_level_ = '1';
};

}  // namespace

std::string render_html(std::string_view source, const Document& doc,
                        Flavor flavor) {
  Renderer r(source, doc, flavor);
  return r.run();
}

}  // namespace tidymark
