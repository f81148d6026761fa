// Glob patterns over the file system: "*", "?", "[abc]", "[a-z]", "[!abc]"
// within a component, and "**" as a whole component for any number of
// directory levels. Matching is case-sensitive and wildcards match names
// that begin with ".".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/path_syntax.h"
#include "files/platform.h"

namespace tidymark {

/// Names how one pattern component matches a directory entry.
enum class GlobComponentKind { Literal, Wildcard, Recursive };

/// Names one element of a wildcard component.
enum class GlobTokenKind { Char, AnyChar, AnyRun, Class };

/// Holds one element of a wildcard component.
struct GlobToken {
  GlobTokenKind kind = GlobTokenKind::Char;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

/// Holds one component of a compiled pattern.
struct GlobComponent {
  GlobComponentKind kind = GlobComponentKind::Literal;
  std::string text;
  std::vector<GlobToken> tokens;
};

/// Holds a compiled pattern: its root ("" when relative) and components.
struct GlobPattern {
  std::string root;
  std::vector<GlobComponent> components;
};

/// Holds one result of an expansion: a matching path, a directory that
/// could not be read (`unreadable` set), or an entry left alone because it
/// leads out of the tree the walk started from (`escapes` set).
struct GlobResult {
  std::string path;
  fsys::EntryKind kind = fsys::EntryKind::Missing;
  bool unreadable = false;
  /// For an unreadable directory: the error number that said so.
  int error = 0;
  /// Set for an entry whose name is not UTF-8 where a wildcard would have
  /// decided on it: a file at the pattern's last component, a directory
  /// before it.
  bool bad_name = false;
  bool escapes = false;
  /// Set when an escaping entry is a symbolic link (not a ".." component).
  bool is_link = false;
  /// Where an escaping entry leads, every link resolved ("" when that
  /// cannot be told).
  std::string target;
  /// For a match inside the tree searched: its absolute path with every
  /// link resolved, which is what was judged to lie inside ("" when not
  /// known, or for a pattern without wildcards).
  std::string real;
};

/// Compiles `pattern`; returns nothing for a pattern error ("**" mixed with
/// other characters in a component, "***", an unclosed class).
std::optional<GlobPattern> compile_glob(std::string_view pattern,
                                        PathSyntax syntax);
/// Returns whether a wildcard or literal component matches the entry `name`.
bool match_component(const GlobComponent& component, std::string_view name);
/// Expands `pattern` over the file system depth first, entries in byte order
/// of their names, not entering directories whose name (as lossy UTF-8 text)
/// is in `prune`; returns nothing for a pattern error. Below the pattern's
/// leading literal directories (the tree it searches), a symbolic link is
/// followed only when its resolved target lies inside that tree.
std::optional<std::vector<GlobResult>> expand_glob(
    std::string_view pattern, PathSyntax syntax = kNativePathSyntax,
    const std::vector<std::string>& prune = {});

}  // namespace tidymark
