#include "files/discovery.h"

#include <algorithm>
#include <cerrno>

#include "files/glob.h"
#include "files/platform.h"
#include "files/utf8.h"

namespace tidymark {

namespace {

constexpr std::string_view kBadName = "the name is not valid UTF-8: ";
constexpr std::string_view kBrokenLink = "the symbolic link cannot be followed: ";

// What describe_special_file says of an entry it cannot name more closely.
constexpr std::string_view kNotRegularFile = "not a regular file";

bool is_dot_component(std::string_view part) {
  return part == "." || part == "..";
}

// Warns about an entry the walk did not follow out of its tree, when it
// would otherwise have been kept (a Markdown file) or searched (a
// directory); a link to a text file outside is nobody's concern.
void warn_escape(GlobResult r, const std::vector<std::string>& exclude_list,
                 PathSyntax syntax, std::vector<FileWarning>* warnings) {
  if (warnings == nullptr) return;
  if (r.kind != fsys::EntryKind::Directory &&
      !is_markdown_file(r.path, syntax)) {
    return;
  }
  if (is_excluded(r.path, exclude_list, syntax)) return;
  FileWarning w;
  w.kind = FileWarningKind::LinkOutside;
  w.path = to_text_lossy(r.path);
  const std::string what = r.is_link ? "symbolic link" : "path";
  if (r.target.empty()) {
    w.message = what + " whose target cannot be resolved; skipped";
  } else {
    w.target = to_text_lossy(r.target);
    w.message = what + " to '" + *w.target +
                "' leads out of the directory searched; skipped";
  }
  warnings->push_back(std::move(w));
}

// A place the walk could not handle is kept as an entry with an error, so
// that nothing passes unchecked without a word: an unreadable directory,
// and a name that is not UTF-8 of a Markdown file or of a directory the
// pattern would have searched.
void append_problem(GlobResult r, const std::vector<std::string>& exclude_list,
                    PathSyntax syntax, std::vector<FoundFile>* files) {
  if (is_excluded(r.path, exclude_list, syntax)) return;
  std::string error;
  if (r.unreadable) {
    // A directory that vanished during the walk holds nothing to check.
    if (r.error == ENOENT) return;
    error = fsys::describe_os_error(r.error);
  } else {
    if (r.kind == fsys::EntryKind::File && !is_markdown_file(r.path, syntax)) {
      return;
    }
    error = std::string(kBadName) + escape_invalid_utf8(r.path);
  }
  files->push_back({std::move(r.path), "", std::move(error)});
}

// Keeps `path` as an entry with an error when it is a symbolic link that
// leads nowhere.
void append_broken_link(std::string path, std::vector<FoundFile>* files) {
  const int error = fsys::broken_link_error(path);
  if (error == 0) return;
  files->push_back({std::move(path), "",
                    std::string(kBrokenLink) + fsys::describe_os_error(error)});
}

// Keeps the expansion results that are Markdown files and not excluded, and
// the places the walk could not handle (append_problem). A pattern error
// contributes nothing. Excluded
// directories are not even entered: every path below one has the excluded
// name as a component, so none of it could be kept (and node_modules can
// hold a hundred thousand entries).
void append_expansion(const std::string& pattern,
                      const std::vector<std::string>& exclude_list,
                      PathSyntax syntax, std::vector<FoundFile>* files,
                      std::vector<FileWarning>* warnings) {
  std::optional<std::vector<GlobResult>> results =
      expand_glob(pattern, syntax, exclude_list);
  if (!results) return;
  for (GlobResult& r : *results) {
    if (r.escapes) {
      warn_escape(std::move(r), exclude_list, syntax, warnings);
      continue;
    }
    if (r.unreadable || r.bad_name) {
      append_problem(std::move(r), exclude_list, syntax, files);
      continue;
    }
    if (r.kind == fsys::EntryKind::Missing) {
      // Listed but not there when followed: a link to nothing is reported
      // (it is a Markdown file nobody can check), a file removed during the
      // walk is not.
      if (is_markdown_file(r.path, syntax) &&
          !is_excluded(r.path, exclude_list, syntax)) {
        append_broken_link(std::move(r.path), files);
      }
      continue;
    }
    if (r.kind != fsys::EntryKind::File) continue;
    if (!is_markdown_file(r.path, syntax)) continue;
    if (is_excluded(r.path, exclude_list, syntax)) continue;
    files->push_back({std::move(r.path), std::move(r.real), std::nullopt});
  }
}

void collect_pattern(const std::string& pattern,
                     const std::vector<std::string>& exclude_list,
                     PathSyntax syntax, std::vector<FoundFile>* files,
                     std::vector<FileWarning>* warnings) {
  switch (fsys::path_kind(pattern)) {
    case fsys::EntryKind::Directory:
      // The suffix goes on unchanged: no separator is removed or added
      // and wildcards in the directory's own name keep their meaning.
      append_expansion(pattern + std::string(kDirectorySearchSuffix),
                       exclude_list, syntax, files, warnings);
      break;
    case fsys::EntryKind::File:
      // A file named directly is taken as written and never excluded.
      if (is_markdown_file(pattern, syntax)) {
        files->push_back({pattern, "", std::nullopt});
      }
      break;
    case fsys::EntryKind::Missing: {
      // A link named directly that leads nowhere is an error, not a
      // pattern that found nothing.
      const size_t before = files->size();
      if (is_markdown_file(pattern, syntax)) append_broken_link(pattern, files);
      if (files->size() == before) {
        append_expansion(pattern, exclude_list, syntax, files, warnings);
      }
      break;
    }
    case fsys::EntryKind::Other: {
      // A FIFO, socket or device named directly: its name may still be a
      // pattern that finds files; if not, say what it is.
      const size_t before = files->size();
      append_expansion(pattern, exclude_list, syntax, files, warnings);
      if (files->size() == before && warnings != nullptr) {
        const std::string what = fsys::describe_special_file(pattern);
        FileWarning w;
        w.kind = FileWarningKind::NotRegularFile;
        w.path = to_text_lossy(pattern);
        w.message = what == kNotRegularFile
                        ? "is " + what
                        : "is " + what + ", not a regular file";
        warnings->push_back(std::move(w));
      }
      break;
    }
  }
}

// After `pattern` found nothing: when one of its components is a default
// exclusion that the caller did not ask for by name, searches again
// without that name, and when that finds Markdown files, says which
// exclusion skipped them and how to include them.
void warn_default_exclusion(const std::string& pattern,
                            const FileOptions* options,
                            const std::vector<std::string>& exclude_list,
                            PathSyntax syntax,
                            std::vector<FileWarning>* warnings) {
  if (options != nullptr && options->no_default_excludes.value_or(false)) {
    return;
  }
  const auto asked = [options](const std::string& name) {
    if (options == nullptr || !options->exclude) return false;
    const std::vector<std::string>& own = *options->exclude;
    return std::find(own.begin(), own.end(), name) != own.end();
  };
  std::vector<std::string> named;
  for (std::string_view part : split_path_components(pattern, syntax)) {
    const std::string text = to_text_lossy(part);
    if (std::find(DEFAULT_EXCLUDES.begin(), DEFAULT_EXCLUDES.end(), text) !=
            DEFAULT_EXCLUDES.end() &&
        !asked(text)) {
      named.push_back(text);
    }
  }
  if (named.empty()) return;
  std::vector<std::string> fewer;
  for (const std::string& entry : exclude_list) {
    if (std::find(named.begin(), named.end(), entry) == named.end()) {
      fewer.push_back(entry);
    }
  }
  std::vector<FoundFile> found;
  collect_pattern(pattern, fewer, syntax, &found, nullptr);
  // Only files count; what the search could not read is no reason.
  const size_t files = static_cast<size_t>(std::count_if(
      found.begin(), found.end(), [](const FoundFile& f) { return !f.error; }));
  if (files == 0) return;
  FileWarning w;
  w.kind = FileWarningKind::DefaultExclusion;
  w.path = to_text_lossy(pattern);
  w.name = named.front();
  const std::string count = files == 1
                                ? std::string("1 Markdown file")
                                : std::to_string(files) + " Markdown files";
  w.message = "'" + *w.name + "' is one of the default exclusions, which " +
              "skipped " + count + "; set noDefaultExcludes to include " +
              (files == 1 ? "it" : "them");
  warnings->push_back(std::move(w));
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
    const std::vector<std::string>& exclude_list, PathSyntax syntax,
    std::vector<FileWarning>* warnings) {
  std::vector<FoundFile> found;
  for (const std::string& pattern : patterns) {
    collect_pattern(pattern, exclude_list, syntax, &found, warnings);
  }
  std::vector<std::string> files;
  files.reserve(found.size());
  for (FoundFile& f : found) {
    if (!f.error) files.push_back(std::move(f.path));
  }
  return files;
}

std::vector<FoundFile> discover_files(const std::vector<std::string>& patterns,
                                      const FileOptions* options,
                                      std::vector<FileWarning>* warnings,
                                      PathSyntax syntax) {
  const std::vector<std::string> exclude_list = build_exclude_list(options);
  std::vector<FoundFile> files;
  for (const std::string& pattern : patterns) {
    const size_t before = files.size();
    collect_pattern(pattern, exclude_list, syntax, &files, warnings);
    if (files.size() == before && warnings != nullptr) {
      warn_default_exclusion(pattern, options, exclude_list, syntax, warnings);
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
