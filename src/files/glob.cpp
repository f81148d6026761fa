#include "files/glob.h"

#include "files/utf8.h"

namespace tidymark {

namespace {

bool has_wildcard(std::string_view s) {
  return s.find_first_of("*?[") != std::string_view::npos;
}

// Decodes a pattern component; bytes that are not UTF-8 become U+FFFD, which
// no well-formed name can match.
std::u32string decode_pattern(std::string_view s) {
  std::u32string out;
  if (decode_utf8(s, &out)) return out;
  const std::string text = to_text_lossy(s);
  decode_utf8(text, &out);
  return out;
}

// Parses a class after its "[" at `*pos`; the first member may be "]" (as in
// "[]a]" or "[!]a]"). Returns false when the class is never closed.
bool parse_class(const std::u32string& p, size_t* pos, GlobToken* token) {
  size_t i = *pos;
  token->kind = GlobTokenKind::Class;
  if (i < p.size() && p[i] == U'!') {
    token->negated = true;
    ++i;
  }
  bool first = true;
  while (i < p.size() && (first || p[i] != U']')) {
    first = false;
    const char32_t lo = p[i];
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      token->ranges.emplace_back(lo, p[i + 2]);
      i += 3;
    } else {
      token->ranges.emplace_back(lo, lo);
      ++i;
    }
  }
  if (i >= p.size()) return false;
  *pos = i + 1;
  return true;
}

bool compile_component(std::string_view text, GlobComponent* out) {
  out->text.assign(text);
  if (text == "**") {
    out->kind = GlobComponentKind::Recursive;
    return true;
  }
  if (!has_wildcard(text)) {
    out->kind = GlobComponentKind::Literal;
    return true;
  }
  out->kind = GlobComponentKind::Wildcard;
  const std::u32string p = decode_pattern(text);
  size_t i = 0;
  while (i < p.size()) {
    GlobToken token;
    switch (p[i]) {
      case U'*':
        // "**" is only a component of its own; "a**", "**b" and "***" are
        // errors rather than a second meaning of "*".
        if (i + 1 < p.size() && p[i + 1] == U'*') return false;
        token.kind = GlobTokenKind::AnyRun;
        ++i;
        break;
      case U'?':
        token.kind = GlobTokenKind::AnyChar;
        ++i;
        break;
      case U'[':
        ++i;
        if (!parse_class(p, &i, &token)) return false;
        break;
      default:
        token.ch = p[i];
        ++i;
        break;
    }
    out->tokens.push_back(std::move(token));
  }
  return true;
}

bool token_matches(const GlobToken& t, char32_t c) {
  switch (t.kind) {
    case GlobTokenKind::Char:
      return t.ch == c;
    case GlobTokenKind::AnyChar:
      return true;
    case GlobTokenKind::AnyRun:
      return false;
    case GlobTokenKind::Class: {
      bool in = false;
      for (const auto& [lo, hi] : t.ranges) {
        if (c >= lo && c <= hi) {
          in = true;
          break;
        }
      }
      return in != t.negated;
    }
  }
  return false;
}

// Length of the UTF-8 sequence that starts with `lead` (the text is known to
// be well-formed).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t code_point_at(std::string_view s, size_t i, size_t len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return (char32_t{b(0)} & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (char32_t{b(0)} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 |
             (b(2) & 0x3F);
    default:
      return (char32_t{b(0)} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 |
             (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// Matches well-formed UTF-8 `s` code point by code point, with one
// backtracking point: the last "*" seen. Each token other than "*" consumes
// exactly one code point, so retrying from the latest star is enough and
// the cost stays O(name x pattern). Works on the bytes directly, because it
// runs for every entry of every directory searched.
bool match_tokens(const std::vector<GlobToken>& toks, std::string_view s) {
  size_t p = 0, i = 0;
  size_t star = std::string::npos, star_i = 0;
  while (i < s.size()) {
    if (p < toks.size() && toks[p].kind == GlobTokenKind::AnyRun) {
      star = p++;
      star_i = i;
      continue;
    }
    const size_t len = sequence_length(static_cast<unsigned char>(s[i]));
    if (p < toks.size() && token_matches(toks[p], code_point_at(s, i, len))) {
      ++p;
      i += len;
      continue;
    }
    if (star == std::string::npos) return false;
    p = star + 1;
    star_i += sequence_length(static_cast<unsigned char>(s[star_i]));
    i = star_i;
  }
  while (p < toks.size() && toks[p].kind == GlobTokenKind::AnyRun) ++p;
  return p == toks.size();
}

}  // namespace

std::optional<GlobPattern> compile_glob(std::string_view pattern,
                                        PathSyntax syntax) {
  GlobPattern out;
  const size_t root_len = path_root_length(pattern, syntax);
  // Roots are kept in one spelling: "/" on POSIX, "\" separators on Windows.
  for (char c : pattern.substr(0, root_len)) {
    if (is_path_separator(c, syntax)) {
      if (syntax == PathSyntax::Posix && !out.root.empty()) continue;
      out.root.push_back(preferred_separator(syntax));
    } else {
      out.root.push_back(c);
    }
  }
  bool leading = out.root.empty();
  for (std::string_view part : split_path_components(pattern, syntax)) {
    // A relative pattern's leading "." components name the starting
    // directory itself and are left out of the results.
    if (leading && part == ".") continue;
    leading = false;
    GlobComponent component;
    if (!compile_component(part, &component)) return std::nullopt;
    // "**/**" matches what "**" matches; keeping one keeps the walk's state
    // sets small for patterns that repeat it.
    if (component.kind == GlobComponentKind::Recursive &&
        !out.components.empty() &&
        out.components.back().kind == GlobComponentKind::Recursive) {
      continue;
    }
    out.components.push_back(std::move(component));
  }
  return out;
}

bool match_component(const GlobComponent& component, std::string_view name) {
  switch (component.kind) {
    case GlobComponentKind::Literal:
      return component.text == name;
    case GlobComponentKind::Recursive:
      return name != "." && name != "..";
    case GlobComponentKind::Wildcard: {
      // Names that are not UTF-8 are not matched by wildcards; "." and ".."
      // are never matched by them either.
      if (name == "." || name == ".." || !is_valid_utf8(name)) return false;
      return match_tokens(component.tokens, name);
    }
  }
  return false;
}

}  // namespace tidymark
