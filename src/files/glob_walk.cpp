// Expansion of a compiled glob pattern over the file system.
//
// The walk is a set-of-states matcher: each directory on the current path
// carries the pattern positions that may match its entries next, so one
// listing serves every "**" alternative at once and a path is reported once
// even when several alternatives reach it. Entries are visited in byte order
// of their names and each subdirectory's results come at its place in that
// order (depth first).
//
// The walk stays inside the tree it searches: the directory the pattern's
// leading literal components name (the current directory when the first
// component has a wildcard). Those leading components are followed wherever
// they lead, as the user named them; below them a symbolic link, to a file
// or a directory, is followed only when its target, every link resolved,
// lies inside the tree resolved the same way. Each link is judged by what
// was actually opened through it, and a directory that was not a link is
// opened without following one, so an entry swapped for a link after the
// listing cannot lead the walk out either.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "files/glob.h"
#include "files/utf8.h"

namespace tidymark {

namespace {

// Deep trees keep at most this many directories open below the starting one;
// a level whose descriptor was closed is opened again from its nearest open
// ancestor. This stays far below the 256 descriptors some systems give a
// process, which a host program shares with us.
constexpr size_t kMaxOpenDirectories = 16;

using StateSet = std::vector<uint32_t>;

void insert_state(StateSet* set, uint32_t state) {
  const auto it = std::lower_bound(set->begin(), set->end(), state);
  if (it == set->end() || *it != state) set->insert(it, state);
}

bool has_state(const StateSet& set, uint32_t state) {
  return std::binary_search(set.begin(), set.end(), state);
}

// The tree depth of a pattern without wildcards: it names its path directly
// and is followed wherever it leads.
constexpr size_t kNoTree = std::numeric_limits<size_t>::max();

// The number of leading literal components that lead to the tree searched:
// those before the first wildcard component.
size_t tree_depth_of(const std::vector<GlobComponent>& comps) {
  for (size_t i = 0; i < comps.size(); ++i) {
    if (comps[i].kind != GlobComponentKind::Literal) return i;
  }
  return kNoTree;
}

GlobResult matched(std::string path, fsys::EntryKind kind) {
  GlobResult r;
  r.path = std::move(path);
  r.kind = kind;
  return r;
}

struct Level {
  std::string path;  // as reported ("" for the current directory)
  std::string real;  // absolute and free of links ("" when not known)
  std::string name;  // the component that leads here from the parent
  fsys::DirHandle dir;
  fsys::FileId id;
  bool has_id = false;
  StateSet states;
  std::vector<fsys::DirEntry> entries;
  size_t next = 0;
};

class Walker {
 public:
  Walker(const GlobPattern& pattern, PathSyntax syntax,
         const std::vector<std::string>& prune, std::vector<GlobResult>* out)
      : comps_(pattern.components),
        root_(pattern.root),
        end_(static_cast<uint32_t>(pattern.components.size())),
        syntax_(syntax),
        prune_(prune),
        tree_depth_(tree_depth_of(pattern.components)),
        out_(out) {}

  void run();

 private:
  void add_closure(StateSet* set, uint32_t state) const;
  void step(const StateSet& from, const fsys::DirEntry& entry, StateSet* lit,
            StateSet* wild) const;
  void prepare(size_t index);
  bool open_level(size_t index);
  bool open_in_tree(size_t index, bool is_link);
  void count_open(size_t index);
  bool ensure_open(size_t index);
  void set_tree(Level* level);
  bool inside_tree(const std::string& real) const;
  void report_file(const std::string& path, const fsys::DirEntry& entry);
  void report_escape(const std::string& path, fsys::EntryKind kind,
                     bool is_link, std::string target);
  void pop();
  bool is_ancestor(const fsys::FileId& id, size_t below) const;
  bool is_pruned(const std::string& name) const;
  void report_unreadable(const std::string& path);
  bool wildcard_skips(const StateSet& states,
                      const fsys::DirEntry& entry) const;

  const std::vector<GlobComponent>& comps_;
  const std::string& root_;
  const uint32_t end_;
  const PathSyntax syntax_;
  const std::vector<std::string>& prune_;
  const size_t tree_depth_;
  // The tree searched, absolute and free of links ("" until it is opened,
  // or when it cannot be told, and then no link is followed).
  std::string tree_real_;
  std::vector<GlobResult>* out_;
  std::vector<Level> levels_;
  size_t open_count_ = 0;
  size_t evict_from_ = 1;
};

// A "**" position also stands for the position after it: it may match zero
// levels.
void Walker::add_closure(StateSet* set, uint32_t state) const {
  while (true) {
    insert_state(set, state);
    if (state >= end_ || comps_[state].kind != GlobComponentKind::Recursive) {
      return;
    }
    ++state;
  }
}

// Splits the successor states of `entry` into those reached through literal
// components and those reached through wildcards; only the latter can loop.
void Walker::step(const StateSet& from, const fsys::DirEntry& entry,
                  StateSet* lit, StateSet* wild) const {
  for (uint32_t state : from) {
    if (state == end_) continue;
    const GlobComponent& c = comps_[state];
    switch (c.kind) {
      case GlobComponentKind::Literal:
        if (c.text == entry.name) add_closure(lit, state + 1);
        break;
      case GlobComponentKind::Wildcard:
        if (match_component(c, entry.name)) add_closure(wild, state + 1);
        break;
      case GlobComponentKind::Recursive:
        if (entry.kind == fsys::EntryKind::Directory &&
            match_component(c, entry.name)) {
          add_closure(wild, state);
        }
        break;
    }
  }
}

// Called right after the failing call, so errno still tells why.
void Walker::report_unreadable(const std::string& path) {
  GlobResult r;
  r.error = errno;
  r.path = path.empty() ? "." : path;
  r.unreadable = true;
  out_->push_back(std::move(r));
}

// Whether a wildcard passed over `entry` only because its name is not
// UTF-8, where it would have decided: a file at the pattern's last
// component, a directory before it.
bool Walker::wildcard_skips(const StateSet& states,
                            const fsys::DirEntry& entry) const {
  if (is_valid_utf8(entry.name)) return false;
  for (uint32_t state : states) {
    if (state >= end_ || comps_[state].kind != GlobComponentKind::Wildcard) {
      continue;
    }
    const bool last = state + 1 == end_;
    switch (entry.kind) {
      case fsys::EntryKind::File:
        if (last) return true;
        break;
      case fsys::EntryKind::Directory:
        if (!last) return true;
        break;
      case fsys::EntryKind::Missing:
      case fsys::EntryKind::Other:
        break;
    }
  }
  return false;
}

// Lists the directory when a wildcard needs its names, and looks literal
// names up directly (they need no listing, and "." and ".." are never
// listed).
void Walker::prepare(size_t index) {
  Level& level = levels_[index];
  bool listing = false;
  for (uint32_t state : level.states) {
    if (state < end_ && comps_[state].kind != GlobComponentKind::Literal) {
      listing = true;
    }
  }
  level.entries.clear();
  if (listing && !fsys::read_directory(level.dir, &level.entries)) {
    level.entries.clear();
    report_unreadable(level.path);
  }
  const auto by_name = [](const fsys::DirEntry& a, const fsys::DirEntry& b) {
    return a.name < b.name;
  };
  std::sort(level.entries.begin(), level.entries.end(), by_name);
  const size_t listed = level.entries.size();
  for (uint32_t state : level.states) {
    if (state >= end_ || comps_[state].kind != GlobComponentKind::Literal) {
      continue;
    }
    fsys::DirEntry probe;
    probe.name = comps_[state].text;
    const auto first = level.entries.begin();
    if (std::binary_search(first, first + static_cast<ptrdiff_t>(listed), probe,
                           by_name)) {
      continue;
    }
    fsys::DirEntry found = fsys::lookup_entry(level.dir, probe.name);
    if (found.kind != fsys::EntryKind::Missing) {
      level.entries.push_back(std::move(found));
    }
  }
  std::sort(level.entries.begin(), level.entries.end(), by_name);
  level.entries.erase(
      std::unique(level.entries.begin(), level.entries.end(),
                  [](const fsys::DirEntry& a, const fsys::DirEntry& b) {
                    return a.name == b.name;
                  }),
      level.entries.end());
}

void Walker::report_escape(const std::string& path, fsys::EntryKind kind,
                           bool is_link, std::string target) {
  GlobResult r;
  r.path = path;
  r.kind = kind;
  r.escapes = true;
  r.is_link = is_link;
  r.target = std::move(target);
  out_->push_back(std::move(r));
}

void Walker::set_tree(Level* level) {
  if (!fsys::directory_real_path(level->dir, level->path, &tree_real_)) {
    tree_real_.clear();
  }
  level->real = tree_real_;
}

bool Walker::inside_tree(const std::string& real) const {
  return !real.empty() && path_is_within(tree_real_, real, syntax_);
}

// Reports a matching entry of a directory inside the tree. A link to a file
// is resolved once and reported only when its target lies inside the tree.
void Walker::report_file(const std::string& path, const fsys::DirEntry& entry) {
  const size_t top = levels_.size() - 1;
  if (top < tree_depth_) {
    out_->push_back(matched(path, entry.kind));
    return;
  }
  if (!entry.is_link || entry.kind != fsys::EntryKind::File ||
      is_pruned(entry.name)) {
    GlobResult r = matched(path, entry.kind);
    if (!entry.is_link && !levels_[top].real.empty()) {
      r.real = join_real_path(levels_[top].real, entry.name, syntax_);
    }
    out_->push_back(std::move(r));
    return;
  }
  if (!ensure_open(top)) {
    report_unreadable(path);
    return;
  }
  std::string real;
  fsys::EntryKind kind = fsys::EntryKind::Missing;
  if (!fsys::resolve_entry(levels_[top].dir, entry.name, path, &real, &kind)) {
    if (kind == fsys::EntryKind::Missing) return;  // gone meanwhile
    report_escape(path, kind, true, "");
  } else if (kind != fsys::EntryKind::File) {
    out_->push_back(matched(path, kind));
  } else if (!inside_tree(real)) {
    report_escape(path, kind, true, std::move(real));
  } else {
    GlobResult r = matched(path, kind);
    r.real = std::move(real);
    out_->push_back(std::move(r));
  }
}

// Opens level `index` from its nearest open ancestor (level 0 always is),
// following links; for the leading literal levels and for reopening a level
// (which ensure_open checks against what was listed).
bool Walker::open_level(size_t index) {
  size_t base = index - 1;
  while (base > 0 && !levels_[base].dir.is_open()) --base;
  std::vector<std::string_view> names;
  for (size_t i = base + 1; i <= index; ++i) names.push_back(levels_[i].name);
  if (!fsys::open_directory(&levels_[base].dir, names, &levels_[index].dir)) {
    return false;
  }
  count_open(index);
  return true;
}

// Opens a new level inside the tree from its parent, which is open: a link
// is followed and then judged by what was opened; any other entry is
// opened without following a link, and its real path is its parent's
// with its name.
bool Walker::open_in_tree(size_t index, bool is_link) {
  Level& level = levels_[index];
  if (!fsys::open_subdirectory(levels_[index - 1].dir, level.name, is_link,
                               &level.dir)) {
    return false;
  }
  count_open(index);
  return true;
}

// Counts level `index` as open, then closes the lowest open levels while
// too many are open.
void Walker::count_open(size_t index) {
  ++open_count_;
  evict_from_ = std::min(evict_from_, index);
  while (open_count_ > kMaxOpenDirectories) {
    size_t victim = evict_from_;
    while (victim == index || !levels_[victim].dir.is_open()) ++victim;
    levels_[victim].dir.close();
    --open_count_;
    evict_from_ = victim + 1;
  }
}

// Reopens a level whose descriptor was closed, and checks that it is still
// the directory that was listed.
bool Walker::ensure_open(size_t index) {
  if (levels_[index].dir.is_open()) return true;
  if (!open_level(index)) return false;
  fsys::FileId id;
  if (levels_[index].has_id && (!fsys::directory_id(levels_[index].dir, &id) ||
                                !(id == levels_[index].id))) {
    levels_[index].dir.close();
    --open_count_;
    return false;
  }
  return true;
}

void Walker::pop() {
  if (levels_.size() > 1 && levels_.back().dir.is_open()) --open_count_;
  levels_.pop_back();
}

bool Walker::is_ancestor(const fsys::FileId& id, size_t below) const {
  for (size_t i = 0; i < below; ++i) {
    if (levels_[i].has_id && levels_[i].id == id) return true;
  }
  return false;
}

bool Walker::is_pruned(const std::string& name) const {
  if (prune_.empty() || name == "." || name == "..") return false;
  const std::string text = to_text_lossy(name);
  return std::find(prune_.begin(), prune_.end(), text) != prune_.end();
}

void Walker::run() {
  Level start;
  start.path = root_;
  const std::string_view first = root_.empty() ? std::string_view(".") : root_;
  if (!fsys::open_directory(nullptr, {first}, &start.dir)) return;
  if (end_ == 0) {
    if (!root_.empty()) {
      out_->push_back(matched(root_, fsys::EntryKind::Directory));
    }
    return;
  }
  start.has_id = fsys::directory_id(start.dir, &start.id);
  if (tree_depth_ == 0) set_tree(&start);
  add_closure(&start.states, 0);
  levels_.push_back(std::move(start));
  prepare(0);

  while (!levels_.empty()) {
    const size_t top = levels_.size() - 1;
    if (levels_[top].next == levels_[top].entries.size()) {
      pop();
      continue;
    }
    const fsys::DirEntry entry = levels_[top].entries[levels_[top].next++];
    StateSet lit, wild;
    step(levels_[top].states, entry, &lit, &wild);
    std::string path = join_path(levels_[top].path, entry.name, syntax_);
    if (has_state(lit, end_) || has_state(wild, end_)) {
      report_file(path, entry);
    } else if (lit.empty() && wild.empty() &&
               wildcard_skips(levels_[top].states, entry)) {
      GlobResult r;
      r.path = std::move(path);
      r.kind = entry.kind;
      r.bad_name = true;
      out_->push_back(std::move(r));
      continue;
    }
    if (entry.kind != fsys::EntryKind::Directory || is_pruned(entry.name)) {
      continue;
    }
    lit.erase(std::remove(lit.begin(), lit.end(), end_), lit.end());
    wild.erase(std::remove(wild.begin(), wild.end(), end_), wild.end());
    if (lit.empty() && wild.empty()) continue;

    if (!ensure_open(top)) {
      report_unreadable(path);
      continue;
    }
    Level child;
    child.path = std::move(path);
    child.name = entry.name;
    levels_.push_back(std::move(child));
    const size_t index = top + 1;
    const bool in_tree = top >= tree_depth_;
    if (!(in_tree ? open_in_tree(index, entry.is_link) : open_level(index))) {
      report_unreadable(levels_[index].path);
      levels_.pop_back();
      continue;
    }
    Level& level = levels_[index];
    if (index == tree_depth_) set_tree(&level);
    if (in_tree) {
      if (entry.is_link) {
        if (!fsys::directory_real_path(level.dir, level.path, &level.real)) {
          level.real.clear();
        }
      } else if (!levels_[top].real.empty()) {
        level.real = join_real_path(levels_[top].real, entry.name, syntax_);
      }
      // A link, or a literal ".." in the pattern, that leads out of the
      // tree is not entered.
      if (entry.is_link || entry.name == "..") {
        if (!inside_tree(level.real)) {
          const std::string shown = level.path;
          std::string target = std::move(level.real);
          pop();
          report_escape(shown, fsys::EntryKind::Directory, entry.is_link,
                        std::move(target));
          continue;
        }
      }
    }
    level.has_id = fsys::directory_id(level.dir, &level.id);
    // A directory already on the path from the start (a symbolic link back
    // up the tree) is not entered again through a wildcard, so loops end.
    if (level.has_id && is_ancestor(level.id, index)) wild.clear();
    for (uint32_t s : wild) insert_state(&lit, s);
    if (lit.empty()) {
      pop();
      continue;
    }
    level.states = std::move(lit);
    prepare(index);
  }
}

}  // namespace

std::optional<std::vector<GlobResult>> expand_glob(
    std::string_view pattern, PathSyntax syntax,
    const std::vector<std::string>& prune) {
  std::optional<GlobPattern> compiled = compile_glob(pattern, syntax);
  if (!compiled) return std::nullopt;
  std::vector<GlobResult> out;
  Walker(*compiled, syntax, prune, &out).run();
  return out;
}

}  // namespace tidymark
