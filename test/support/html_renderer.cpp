#include "html_renderer.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "entities.h"
#include "parser/utf8.h"

namespace tidymark {

namespace {

// https://spec.commonmark.org/0.31.2/#entity-and-numeric-character-references
constexpr size_t kMaxDecimalDigits = 7;
constexpr size_t kMaxHexDigits = 6;
// The longest HTML5 entity name ("CounterClockwiseContourIntegral") is 31.
constexpr size_t kMaxEntityName = 32;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
         (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// commonmark.js, by which meaning is judged, decodes numeric references as
// HTML does: the numbers 0x80-0x9F name the Windows-1252 characters of those
// bytes (0 where that code page has none and the number stands for itself).
// https://html.spec.whatwg.org/multipage/parsing.html#numeric-character-reference-end-state
constexpr uint32_t kFirstC1 = 0x80;
constexpr uint32_t kC1Count = 32;
constexpr uint16_t kWindows1252[kC1Count] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Appends the character a numeric reference to `cp` stands for: U+FFFD
// where CommonMark replaces it (U+0000, surrogates, numbers past U+10FFFF).
void append_code_point(uint32_t cp, std::string* out) {
  if (cp == 0 || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out->append(kReplacement);
    return;
  }
  if (cp >= kFirstC1 && cp < kFirstC1 + kC1Count &&
      kWindows1252[cp - kFirstC1]) {
    cp = kWindows1252[cp - kFirstC1];
  }
  append_utf8(cp, out);
}

// Decodes an entity reference at raw[i] == '&'; returns its length or 0.
size_t decode_entity(std::string_view raw, size_t i, std::string* out) {
  size_t j = i + 1;
  if (j < raw.size() && raw[j] == '#') {
    ++j;
    const bool hex = j < raw.size() && (raw[j] == 'x' || raw[j] == 'X');
    if (hex) ++j;
    const size_t digits_at = j;
    uint32_t cp = 0;
    while (j < raw.size() &&
           j - digits_at < (hex ? kMaxHexDigits : kMaxDecimalDigits)) {
      const int v = hex ? hex_value(raw[j])
                        : (raw[j] >= '0' && raw[j] <= '9' ? raw[j] - '0' : -1);
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      ++j;
    }
    if (j == digits_at || j >= raw.size() || raw[j] != ';') return 0;
    append_code_point(cp, out);
    return j + 1 - i;
  }
  while (j < raw.size() && is_alnum(raw[j]) && j - i <= kMaxEntityName) ++j;
  if (j == i + 1 || j >= raw.size() || raw[j] != ';') return 0;
  const char* value = find_entity(raw.substr(i + 1, j - i - 1));
  if (!value) return 0;
  out->append(value);
  return j + 1 - i;
}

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

void decode_markdown_text(std::string_view raw, std::string* out) {
  for (size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() && is_ascii_punctuation(raw[i + 1])) {
      out->push_back(raw[i + 1]);
      i += 2;
    } else if (c == '&') {
      const size_t n = decode_entity(raw, i, out);
      if (n == 0) {
        out->push_back('&');
        ++i;
      } else {
        i += n;
      }
    } else {
      out->push_back(c);
      ++i;
    }
  }
}

void append_normalized_url(std::string_view url, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  // Kept as they are, like mdurl's encode: letters, digits and
  // ;/?:@&=+$,-_.!~*'()#
  constexpr std::string_view kKeep = ";/?:@&=+$,-_.!~*'()#";
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (is_alnum(static_cast<char>(c)) ||
        (c < 0x80 && c != 0 &&
         kKeep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out->push_back(static_cast<char>(c));
    } else if (c == '%' && i + 2 < url.size() && hex_value(url[i + 1]) >= 0 &&
               hex_value(url[i + 2]) >= 0) {
      out->append(url.substr(i, 3));
      i += 2;
    } else if (c == 0) {
      out->append("%EF%BF%BD");
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    }
  }
}

void append_escaped_html(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      case '\0':
        out->append(kReplacement);
        break;
      default:
        out->push_back(c);
    }
  }
}

std::string render_html(std::string_view source, const Document& doc) {
  Renderer r(source, doc);
  return r.run();
}

}  // namespace tidymark
