// Link reference definitions and the label matching they are found by.
// https://spec.commonmark.org/0.31.2/#link-reference-definitions
#include <string>
#include <unordered_map>

#include "parser/inline_scan.h"
#include "parser/inlines.h"
#include "parser/unicode_tables.h"

namespace tidymark {
namespace {

using inline_scan::kNoMatch;

// A UTF-8 character takes at most four bytes, so a label longer than this
// many bytes has more than 999 characters without counting them.
constexpr size_t kMaxLabelBytes = 4 * inline_scan::kMaxLabelChars;

void append_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns whether a raw label has at most 999 characters.
bool is_short_label(std::string_view raw) {
  if (raw.size() <= inline_scan::kMaxLabelChars) return true;
  if (raw.size() > kMaxLabelBytes) return false;
  size_t chars = 0;
  for (unsigned char c : raw) chars += (c & 0xC0) != 0x80;
  return chars <= inline_scan::kMaxLabelChars;
}

// Case folds the label, drops leading and trailing white space and turns
// every inner run of spaces, tabs and line endings into one space.
// https://spec.commonmark.org/0.31.2/#matches
void normalize_label(std::string_view raw, std::string* out) {
  out->clear();
  bool pending_space = false;
  const char* s = raw.data();
  const uint32_t end = static_cast<uint32_t>(raw.size());
  for (uint32_t p = 0; p < end;) {
    unsigned char c = s[p];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pending_space = true;
      ++p;
      continue;
    }
    if (pending_space && !out->empty()) out->push_back(' ');
    pending_space = false;
    if (c < 0x80 && c != 0) {
      out->push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++p;
      continue;
    }
    uint32_t len;
    uint32_t cp = inline_scan::decode_forward(s, p, end, &len);
    p += len;
    uint32_t folded[kMaxCaseFold];
    size_t n = case_fold(cp, folded);
    for (size_t i = 0; i < n; ++i) append_utf8(folded[i], out);
  }
}

}  // namespace

struct ReferenceMap::Impl {
  std::unordered_map<std::string, Definition> by_label;
};

ReferenceMap::ReferenceMap() : impl_(new Impl) {}
ReferenceMap::~ReferenceMap() = default;

void ReferenceMap::add(const Definition& def) {
  std::string key;
  normalize_label(def.label, &key);
  if (key.empty()) return;
  impl_->by_label.emplace(std::move(key), def);
}

const Definition* ReferenceMap::find(std::string_view raw_label) const {
  if (impl_->by_label.empty() || !is_short_label(raw_label)) return nullptr;
  std::string key;
  normalize_label(raw_label, &key);
  auto it = impl_->by_label.find(key);
  return it == impl_->by_label.end() ? nullptr : &it->second;
}

bool ReferenceMap::empty() const { return impl_->by_label.empty(); }

size_t parse_reference_definitions(std::string_view source,
                                   const LineSpan* lines, size_t count,
                                   ReferenceMap& refs, Document& doc) {
  if (count == 0 || lines[0].length == 0 || source[lines[0].offset] != '[') {
    return 0;
  }
  thread_local inline_scan::JoinedText text;
  text.reset(source, lines, count);
  const char* s = text.data();
  const uint32_t end = text.end();
  uint32_t pos = text.begin();
  size_t taken = 0;
  while (pos < end && s[pos] == '[') {
    inline_scan::Label label;
    uint32_t q = inline_scan::scan_link_label(s, pos, end, &label);
    if (q == kNoMatch || label.blank || q >= end || s[q] != ':') break;
    q = inline_scan::skip_space(s, q + 1, end);
    inline_scan::Part dest;
    uint32_t after_dest = inline_scan::scan_link_destination(s, q, end, &dest);
    if (after_dest == kNoMatch || (dest.delim == 0 && dest.from == dest.to)) {
      break;
    }
    // The title must be apart from the destination and end its line; when
    // it does not, the definition may still end after the destination.
    inline_scan::Part title;
    uint32_t line_end = kNoMatch;
    uint32_t t = inline_scan::skip_space(s, after_dest, end);
    if (t > after_dest) {
      uint32_t after_title = inline_scan::scan_link_title(s, t, end, &title);
      if (after_title != kNoMatch) {
        uint32_t e = after_title;
        while (e < end && (s[e] == ' ' || s[e] == '\t')) ++e;
        if (e == end || s[e] == '\n') line_end = e;
      }
    }
    if (line_end == kNoMatch) {
      title = inline_scan::Part();
      uint32_t e = after_dest;
      while (e < end && (s[e] == ' ' || s[e] == '\t')) ++e;
      if (e < end && s[e] != '\n') break;
      line_end = e;
    }
    Definition def;
    def.label = text.spelling(label.from, label.to, doc);
    def.dest = text.spelling(dest.from, dest.to, doc);
    def.dest_delim = dest.delim;
    if (title.delim != 0) {
      def.title = text.spelling(title.from, title.to, doc);
      def.title_delim = title.delim;
    }
    refs.add(def);
    if (line_end == end) {
      taken = count;
      break;
    }
    taken = text.line_of(line_end) + 1;
    pos = line_end + 1;
  }
  return taken;
}

}  // namespace tidymark
