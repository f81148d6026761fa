/*
 * Works on path text alone, under either Windows or POSIX rules, without touching the file system.
 * Measuring the root comes first: splitting starts after it, joining uses it to recognise a bare
 * drive prefix, and stepping up to a parent stops at it. Separators are compared through one
 * shared test, so on Windows both slashes count on input while joins insert a backslash. No state
 * is kept between calls.
 */
#include "files/path_syntax.h"

#include <algorithm>

namespace tidymark {

namespace {

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Windows prefixes: "\\server\share\" (and the verbatim "\\?\" forms, which
// have the same shape), "C:\", "C:" (relative to that drive's current
// directory) and a lone "\" (the root of the current drive).
size_t windows_root_length(std::string_view p) {
  const auto sep = [&](size_t i) {
    return i < p.size() && is_path_separator(p[i], PathSyntax::Windows);
  };
  if (sep(0) && sep(1)) {
    size_t i = 2;
    // Skips two parts, server and share, each with one separator after it: "\\server\share\x"
    // gives 15, the index of "x". If the share is absent, the whole text counts as root.
    for (int part = 0; part < 2 && i < p.size(); ++part) {
      while (i < p.size() && !sep(i)) ++i;
      if (sep(i)) ++i;
    }
    return i;
  }
  if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') {
    return sep(2) ? 3 : 2;
  }
  return sep(0) ? 1 : 0;
}

}  // namespace

bool is_path_separator(char c, PathSyntax syntax) {
  switch (syntax) {
    case PathSyntax::Posix:
      return c == '/';
    case PathSyntax::Windows:
      return c == '/' || c == '\\';
  }
  return false;
}

char preferred_separator(PathSyntax syntax) {
  switch (syntax) {
    case PathSyntax::Posix:
      return '/';
    case PathSyntax::Windows:
      return '\\';
  }
  return '/';
}

size_t path_root_length(std::string_view path, PathSyntax syntax) {
  switch (syntax) {
    case PathSyntax::Posix: {
      size_t i = 0;
      while (i < path.size() && path[i] == '/') ++i;
      return i;
    }
    case PathSyntax::Windows:
      return windows_root_length(path);
  }
  return 0;
}

std::vector<std::string_view> split_path_components(std::string_view path,
                                                    PathSyntax syntax) {
  std::vector<std::string_view> parts;
  size_t i = path_root_length(path, syntax);
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !is_path_separator(path[end], syntax)) ++end;
    // The parts are views into `path`, so its characters must outlive them; "a//b/" yields "a" and
    // "b".
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

std::string join_path(std::string_view dir, std::string_view name,
                      PathSyntax syntax) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // "C:" joined with "a" must stay "C:a", since "C:\a" would start at the drive's root instead of
  // its current directory.
  const bool needs_separator =
      !dir.empty() && !is_path_separator(dir.back(), syntax) &&
      !(syntax == PathSyntax::Windows && dir.back() == ':' &&
        path_root_length(dir, syntax) == dir.size());
  if (needs_separator) out.push_back(preferred_separator(syntax));
  out.append(name);
  return out;
}

bool path_is_within(std::string_view root, std::string_view path,
                    PathSyntax syntax) {
  if (root.empty() || path.size() < root.size() ||
      path.compare(0, root.size(), root) != 0) {
    return false;
  }
  // The equal-size test must come first, as it keeps path[root.size()] in range. "/a/b" does not
  // contain "/a/bc", because the next character is "c"; a root such as "/" already ends at a
  // boundary.
  return path.size() == root.size() || is_path_separator(root.back(), syntax) ||
         is_path_separator(path[root.size()], syntax);
}

std::string join_real_path(std::string_view dir, std::string_view name,
                           PathSyntax syntax) {
  if (name == ".") return std::string(dir);
  if (name != "..") return join_path(dir, name, syntax);
  // With no link in `dir`, its parent is what ".." leads to; the root is
  // its own parent.
  const size_t root = path_root_length(dir, syntax);
  // For "/a/b" the end moves from 4 to 3 past the name, then to 2 past the separator, leaving
  // "/a".
  size_t end = dir.size();
  while (end > root && is_path_separator(dir[end - 1], syntax)) --end;
  while (end > root && !is_path_separator(dir[end - 1], syntax)) --end;
  while (end > root && is_path_separator(dir[end - 1], syntax)) --end;
  return std::string(dir.substr(0, std::max(end, root)));
}

}  // namespace tidymark
