#include "html_renderer.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "parser/decode.h"

namespace tidymark {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends a code span's content: line endings become spaces, and one space
// is stripped from both ends when both are spaces and the content is not
// all spaces. https://spec.commonmark.org/0.31.2/#code-spans
void append_code_span(std::string_view content, std::string* out) {
  if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
      content.find_first_not_of(' ') != std::string_view::npos) {
    content = content.substr(1, content.size() - 2);
  }
  append_escaped_html(content, out);
}

class Renderer {
 public:
  Renderer(std::string_view source, const Document& doc)
      : src_(source), doc_(doc) {}

  std::string run() {
    out_.reserve(src_.size() * 2);
    for (const Event& e : doc_.events) {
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
    }
    return std::move(out_);
  }

 private:
  std::string_view range(const Event& e) const {
    return src_.substr(e.offset, e.length);
  }
  void cr() {
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
  }
  void tag(std::string_view t) {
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
        out_.append("<li>");
        break;
      case BlockKind::CodeBlock: {
        cr();
        out_.append("<pre><code");
        if (e.flags != 0 && e.length > 0) {
          std::string info;
          decode_markdown_text(range(e), &info);
          const size_t word = info.find_first_of(" \t\n");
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
    }
  }

  void leave_block(const Event& e) {
    switch (e.block()) {
      case BlockKind::Paragraph:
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
        links_.push_back(link.kind);
        if (image_depth_ > 0) break;
        out_.append("<a href=\"");
        append_destination(link);
        out_.push_back('"');
        if (!link.title.empty()) {
          out_.append(" title=\"");
          append_decoded(link.title);
          out_.push_back('"');
        }
        out_.push_back('>');
        break;
      }
      case SpanKind::Image: {
        const LinkDetail& link = doc_.links[e.data];
        links_.push_back(link.kind);
        if (image_depth_++ > 0) break;
        out_.append("<img src=\"");
        append_destination(link);
        out_.append("\" alt=\"");
        break;
      }
      case SpanKind::Code:
        in_code_ = true;
        code_.clear();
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
        if (--image_depth_ > 0) break;
        out_.push_back('"');
        const LinkDetail& link = doc_.links[e.data];
        if (!link.title.empty()) {
          out_.append(" title=\"");
          append_decoded(link.title);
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
    }
  }

  void text(const Event& e) {
    switch (e.text()) {
      case TextKind::Normal:
        // Autolink text is shown as written: escapes are not decoded there.
        if (!links_.empty() && (links_.back() == LinkKind::Uri ||
                                links_.back() == LinkKind::Email)) {
          append_escaped_html(range(e), &out_);
        } else {
          append_decoded(range(e));
        }
        break;
      case TextKind::Code:
        code_.append(range(e));
        break;
      case TextKind::InlineHtml:
        append_raw(range(e));
        break;
      case TextKind::CodeLine:
        out_.append(e.data, ' ');
        append_escaped_html(range(e), &out_);
        out_.push_back('\n');
        break;
      case TextKind::HtmlLine:
        out_.append(e.data, ' ');
        append_raw(range(e));
        out_.push_back('\n');
        break;
      case TextKind::SoftBreak:
        if (in_code_) {
          code_.push_back(' ');
        } else {
          out_.push_back('\n');
        }
        break;
      case TextKind::HardBreak:
        tag("<br />");
        out_.push_back('\n');
        break;
    }
  }

  void append_raw(std::string_view raw) {
    for (char c : raw) {
      if (c == '\0') {
        out_.append(kReplacement);
      } else {
        out_.push_back(c);
      }
    }
  }

  void append_decoded(std::string_view raw) {
    scratch_.clear();
    decode_markdown_text(raw, &scratch_);
    append_escaped_html(scratch_, &out_);
  }

  void append_destination(const LinkDetail& link) {
    scratch_.clear();
    if (link.kind == LinkKind::Email) scratch_.append("mailto:");
    if (link.kind == LinkKind::Uri || link.kind == LinkKind::Email) {
      scratch_.append(link.dest);
    } else {
      decode_markdown_text(link.dest, &scratch_);
    }
    std::string url;
    append_normalized_url(scratch_, &url);
    append_escaped_html(url, &out_);
  }

  std::string_view src_;
  const Document& doc_;
  std::string out_;
  std::string scratch_;
  std::string code_;
  std::vector<bool> lists_;  // true for ordered
  std::vector<LinkKind> links_;
  int image_depth_ = 0;
  bool in_code_ = false;
  // The level is only on the EnterBlock event; headings never nest.
  char heading_level_ = '1';
};

}  // namespace

std::string render_html(std::string_view source, const Document& doc) {
  Renderer r(source, doc);
  return r.run();
}

}  // namespace tidymark
