// Link reference definitions and the label matching they are found by.
// https://spec.commonmark.org/0.31.2/#link-reference-definitions
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/inline_scan.h"
#include "parser/inlines.h"
#include "parser/unicode_tables.h"
#include "parser/utf8.h"

namespace tidymark {
namespace {

using inline_scan::kNoMatch;

// A UTF-16 unit takes at most three UTF-8 bytes, so a label longer than
// this many bytes has more than 999 units without counting them.
constexpr size_t kMaxLabelBytes = 3 * inline_scan::kMaxLabelChars;

// U+0131 LATIN SMALL LETTER DOTLESS I.
constexpr uint32_t kDotlessI = 0x131;

// Returns whether a raw label has at most 999 characters.
bool is_short_label(std::string_view raw) {
  if (raw.size() <= inline_scan::kMaxLabelChars) return true;
  if (raw.size() > kMaxLabelBytes) return false;
  size_t chars = 0;
  for (unsigned char c : raw) chars += inline_scan::utf16_units(c);
  return chars <= inline_scan::kMaxLabelChars;
}

// Drops the white space at both ends of a label as commonmark.js does
// (JavaScript's trim, which also takes the Unicode spaces).
std::string_view trim_label(std::string_view raw) {
  const char* s = raw.data();
  uint32_t begin = 0;
  uint32_t end = static_cast<uint32_t>(raw.size());
  while (begin < end) {
    const uint32_t n = inline_scan::js_space_length(s, begin, end);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    uint32_t start = end - 1;
    while (start > begin &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    if (inline_scan::js_space_length(s, start, end) != end - start) break;
    end = start;
  }
  return raw.substr(begin, end - begin);
}

// Case folds the label, drops leading and trailing white space and turns
// every inner run of spaces, tabs and line endings into one space.
// https://spec.commonmark.org/0.31.2/#matches
void normalize_label(std::string_view raw, std::string* out) {
  out->clear();
  raw = trim_label(raw);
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
    // commonmark.js matches labels by upper-casing the lower case, which
    // makes the dotless i one with "i" and "I"; case folding keeps it apart.
    if (cp == kDotlessI) cp = 'i';
    uint32_t folded[kMaxCaseFold];
    size_t n = case_fold(cp, folded);
    for (size_t i = 0; i < n; ++i) append_utf8(folded[i], out);
  }
}

}  // namespace

// An open-addressing table over the definitions kept in insertion order:
// one flat array of slots and one string of keys instead of a node and a
// string allocated per definition. The table is built at the first lookup,
// once every definition of the document is known, inserting in the order of
// the slots so that even a million definitions are indexed with few cache
// misses; definitions added after that are inserted one by one.
struct ReferenceMap::Impl {
  struct Entry {
    uint32_t key_offset;
    uint32_t key_length;
    uint32_t hash;
    Definition def;
  };
  std::string keys;
  std::vector<Entry> entries;
  // Each slot holds the entry index plus one (0 when empty) in its low half
  // and the key's hash in its high half.
  std::vector<uint64_t> slots;
  bool indexed = false;
  std::string scratch;

  // Past this many entries the table is kept up to date as definitions
  // are added, so that a label defined again is not stored again: a
  // document that repeats one definition a million times held an entry
  // (and its key) for each.
  static constexpr size_t kIndexedFromEntries = 4096;

  // A power of two; the table is at most half full.
  static constexpr size_t kMinSlots = 16;
  // Slots filled together when the table is built (64 KiB of them), so
  // that each run of inserts stays within the cache.
  static constexpr size_t kSlotsPerPartition = size_t{1} << 13;

  static uint32_t hash_of(std::string_view key) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(key));
  }

  std::string_view key_of(const Entry& e) const {
    return std::string_view(keys).substr(e.key_offset, e.key_length);
  }

  // Returns the slot that holds `key` or the empty slot where it belongs.
  size_t probe(std::string_view key, uint32_t hash) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots[i];
      if (slot == 0) return i;
      if (static_cast<uint32_t>(slot >> 32) == hash &&
          key_of(entries[static_cast<uint32_t>(slot) - 1]) == key) {
        return i;
      }
    }
  }

  // Inserts entry `index` unless an earlier one has its key; the entry is
  // only read when a slot with the same hash is met.
  void insert(uint32_t index, uint32_t hash) {
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    for (; slots[i] != 0; i = (i + 1) & mask) {
      const uint64_t slot = slots[i];
      if (static_cast<uint32_t>(slot >> 32) == hash &&
          key_of(entries[static_cast<uint32_t>(slot) - 1]) ==
              key_of(entries[index])) {
        return;
      }
    }
    slots[i] = (uint64_t{hash} << 32) | (index + 1);
  }

  void build() {
    size_t size = kMinSlots;
    while (size < entries.size() * 2) size *= 2;
    slots.assign(size, 0);
    indexed = true;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    if (size <= kSlotsPerPartition) {
      for (uint32_t i = 0; i < n; ++i) insert(i, entries[i].hash);
      return;
    }
    // A stable counting sort by home partition keeps equal keys in
    // document order, so the first definition still wins.
    const size_t parts = size / kSlotsPerPartition;
    const size_t mask = size - 1;
    std::vector<uint32_t> start(parts + 1, 0);
    for (const Entry& e : entries) {
      ++start[((e.hash & mask) / kSlotsPerPartition) + 1];
    }
    for (size_t p = 1; p <= parts; ++p) start[p] += start[p - 1];
    std::vector<uint64_t> order(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t hash = entries[i].hash;
      order[start[(hash & mask) / kSlotsPerPartition]++] =
          (uint64_t{hash} << 32) | i;
    }
    for (uint64_t item : order) {
      insert(static_cast<uint32_t>(item), static_cast<uint32_t>(item >> 32));
    }
  }
};

// The table is made at the first definition kept: most parses (a block
// parsed back for verification, a stretch of output) define nothing, and
// each parser holds three maps.
ReferenceMap::ReferenceMap(bool keep) : keep_(keep) {}
ReferenceMap::~ReferenceMap() = default;

void ReferenceMap::add(const Definition& def) {
  if (!keep_) return;
  if (impl_ == nullptr) impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;
  normalize_label(def.label, &m.scratch);
  if (m.scratch.empty()) return;
  if (!m.indexed && m.entries.size() >= Impl::kIndexedFromEntries) m.build();
  if (m.indexed && m.slots[m.probe(m.scratch, Impl::hash_of(m.scratch))] != 0) {
    return;  // defined before: the first definition wins
  }
  m.entries.push_back({static_cast<uint32_t>(m.keys.size()),
                       static_cast<uint32_t>(m.scratch.size()),
                       Impl::hash_of(m.scratch), def});
  m.keys.append(m.scratch);
  if (!m.indexed) return;
  if (m.entries.size() * 2 > m.slots.size()) {
    m.build();
  } else {
    m.insert(static_cast<uint32_t>(m.entries.size() - 1),
             m.entries.back().hash);
  }
}

const Definition* ReferenceMap::find(std::string_view raw_label) const {
  if (impl_ == nullptr) return nullptr;
  Impl& m = *impl_;
  if (m.entries.empty() || !is_short_label(raw_label)) return nullptr;
  if (!m.indexed) m.build();
  normalize_label(raw_label, &m.scratch);
  const uint64_t slot = m.slots[m.probe(m.scratch, Impl::hash_of(m.scratch))];
  return slot == 0 ? nullptr : &m.entries[static_cast<uint32_t>(slot) - 1].def;
}

bool ReferenceMap::empty() const {
  return impl_ == nullptr || impl_->entries.empty();
}

size_t parse_reference_definitions(std::string_view source,
                                   const LineSpan* lines, size_t count,
                                   ReferenceMap& refs, Document& doc, bool gfm,
                                   size_t* lines_read) {
  if (lines_read != nullptr) *lines_read = 0;
  if (count == 0 || lines[0].length == 0 || source[lines[0].offset] != '[') {
    return 0;
  }
  thread_local inline_scan::JoinedText text;
  text.reset(source, lines, count);
  const char* s = text.data();
  const uint32_t end = text.end();
  uint32_t pos = text.begin();
  size_t taken = 0;
  size_t read = 0;
  size_t line = 0;
  while (pos < end && s[pos] == '[') {
    inline_scan::Label label;
    uint32_t q = inline_scan::scan_link_label(s, pos, end, &label);
    if (q == kNoMatch || q >= end || s[q] != ':') break;
    // A label of white space only is no label.
    if (trim_label(std::string_view(s + label.from, label.to - label.from))
            .empty()) {
      break;
    }
    q = inline_scan::skip_spnl(s, q + 1, end, gfm);
    inline_scan::Part dest;
    uint32_t after_dest =
        inline_scan::scan_link_destination(s, q, end, &dest, gfm);
    if (after_dest == kNoMatch || (dest.delim == 0 && dest.from == dest.to)) {
      break;
    }
    // The title must be apart from the destination and end its line; when
    // it does not, the definition may still end after the destination.
    // GitHub's renderer (CommonMark 0.29) keeps the title it read even
    // then: "[a]: b" over a line '"t" c' is a definition titled "t", and
    // '"t" c' stays paragraph text.
    inline_scan::Part title;
    uint32_t line_end = kNoMatch;
    uint32_t title_end = kNoMatch;
    uint32_t t = inline_scan::skip_spnl(s, after_dest, end, gfm);
    if (t > after_dest) {
      uint32_t after_title = inline_scan::scan_link_title(s, t, end, &title, gfm);
      if (after_title != kNoMatch) {
        title_end = after_title;
        uint32_t e;
        if (inline_scan::at_line_end(s, after_title, end, &e, gfm)) {
          line_end = e;
        }
      }
    }
    if (line_end == kNoMatch) {
      if (!gfm) title_end = kNoMatch;
      if (title_end == kNoMatch) title = inline_scan::Part();
      if (!inline_scan::at_line_end(s, after_dest, end, &line_end, gfm)) {
        break;
      }
    } else {
      title_end = kNoMatch;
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
    // Definitions end at line ends in order, so the line index only moves
    // forward (a search per definition would cost log n each).
    while (text.line_end(line) < line_end) ++line;
    taken = line + 1;
    pos = line_end + 1;
    if (title_end != kNoMatch) {
      // The title lies on the lines after: the next line begins with its
      // quote or parenthesis, so no definition follows.
      size_t title_line = line;
      while (text.line_end(title_line) < title_end) ++title_line;
      read = title_line + 1;
      break;
    }
  }
  text.trim();
  if (lines_read != nullptr) *lines_read = std::max(taken, read);
  return taken;
}

}  // namespace tidymark
