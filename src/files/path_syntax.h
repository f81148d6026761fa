// Path syntax: separators, roots and name components, for POSIX and Windows.
// Both syntaxes are available on every platform so that they can be tested
// anywhere; kNativePathSyntax is the one the file functions use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidymark {

/// Names a family of path spellings.
enum class PathSyntax { Posix, Windows };

/// Names the syntax of the platform the library is built for.
#ifdef _WIN32
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Windows;
#else
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Posix;
#endif

/// Returns whether `c` separates path components ("/", and "\" on Windows).
bool is_path_separator(char c, PathSyntax syntax);
/// Returns the separator used to join components ("/" or "\").
char preferred_separator(PathSyntax syntax);
/// Returns the length of the root or prefix at the start of `path` ("/",
/// "C:\", "C:", "\\server\share\"), or 0 for a relative path.
size_t path_root_length(std::string_view path, PathSyntax syntax);
/// Splits what follows the root into components, dropping empty ones.
std::vector<std::string_view> split_path_components(std::string_view path,
                                                    PathSyntax syntax);
/// Appends `name` to `dir` with one separator between them unless `dir` is
/// empty or already ends in a separator or a drive prefix.
std::string join_path(std::string_view dir, std::string_view name,
                      PathSyntax syntax);
/// Returns whether `path` is `root` or lies below it, comparing whole
/// components; both are absolute paths free of symbolic links.
bool path_is_within(std::string_view root, std::string_view path,
                    PathSyntax syntax);
/// Returns the path of entry `name` of the directory at `dir`, an absolute
/// path free of symbolic links: "." names `dir` and ".." its parent.
std::string join_real_path(std::string_view dir, std::string_view name,
                           PathSyntax syntax);

}  // namespace tidymark
