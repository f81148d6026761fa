#include "files/discovery.h"

#include "files/glob.h"
#include "files/platform.h"
#include "files/utf8.h"

namespace tidymark {

namespace {

bool is_dot_component(std::string_view part) {
  return part == "." || part == "..";
}

// Keeps the expansion results that are Markdown files and not excluded.
// Pattern errors and unreadable directories contribute nothing. Excluded
// directories are not even entered: every path below one has the excluded
// name as a component, so none of it could be kept (and node_modules can
// hold a hundred thousand entries).
void append_expansion(const std::string& pattern,
                      const std::vector<std::string>& exclude_list,
                      PathSyntax syntax, std::vector<std::string>* files) {
  std::optional<std::vector<GlobResult>> results =
      expand_glob(pattern, syntax, exclude_list);
  if (!results) return;
  for (GlobResult& r : *results) {
    if (r.unreadable || r.kind != fsys::EntryKind::File) continue;
    if (!is_markdown_file(r.path, syntax)) continue;
    if (is_excluded(r.path, exclude_list, syntax)) continue;
    files->push_back(std::move(r.path));
  }
}

}  // namespace

std::vector<std::string> build_exclude_list(const FileOptions* options) {
  std::vector<std::string> list;
  if (options == nullptr || !options->no_default_excludes.value_or(false)) {
    list = DEFAULT_EXCLUDES;
  }
  if (options != nullptr && options->exclude) {
    list.insert(list.end(), options->exclude->begin(), options->exclude->end());
  }
  return list;
}

std::vector<std::string> collect_files(
    const std::vector<std::string>& patterns,
    const std::vector<std::string>& exclude_list, PathSyntax syntax) {
  std::vector<std::string> files;
  for (const std::string& pattern : patterns) {
    switch (fsys::path_kind(pattern)) {
      case fsys::EntryKind::Directory:
        // The suffix goes on unchanged: no separator is removed or added
        // and wildcards in the directory's own name keep their meaning.
        append_expansion(pattern + std::string(kDirectorySearchSuffix),
                         exclude_list, syntax, &files);
        break;
      case fsys::EntryKind::File:
        // A file named directly is taken as written and never excluded.
        if (is_markdown_file(pattern, syntax)) files.push_back(pattern);
        break;
      case fsys::EntryKind::Missing:
      case fsys::EntryKind::Other:
        append_expansion(pattern, exclude_list, syntax, &files);
        break;
    }
  }
  return files;
}

bool is_markdown_file(std::string_view path, PathSyntax syntax) {
  // The last name component: trailing separators and "." components name
  // the same thing and are passed over.
  std::string_view name;
  size_t end = path.size();
  const size_t root = path_root_length(path, syntax);
  while (end > root) {
    size_t start = end;
    while (start > root && !is_path_separator(path[start - 1], syntax)) {
      --start;
    }
    const std::string_view part = path.substr(start, end - start);
    end = start > root ? start - 1 : root;
    if (!part.empty() && part != ".") {
      name = part;
      break;
    }
  }
  if (name.empty() || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  // Under full Unicode lower-casing only "M" and "D" become "m" and "d", and
  // every other code point stays non-ASCII, so a two-byte ASCII comparison
  // gives the same answer.
  if (ext.size() != 2) return false;
  return (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

bool is_excluded(std::string_view path,
                 const std::vector<std::string>& exclude_list,
                 PathSyntax syntax) {
  if (exclude_list.empty()) return false;
  size_t i = path_root_length(path, syntax);
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !is_path_separator(path[end], syntax)) ++end;
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || is_dot_component(part)) continue;
    // Names are compared as text; only a name that is not UTF-8 needs the
    // lossy copy.
    std::string lossy;
    const std::string_view text =
        is_valid_utf8(part) ? part
                            : std::string_view(lossy = to_text_lossy(part));
    for (const std::string& entry : exclude_list) {
      if (entry == text) return true;
    }
  }
  return false;
}

}  // namespace tidymark
