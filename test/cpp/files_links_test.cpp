// Symbolic links met by a search: followed only when they lead to a place
// inside the directory searched, left alone with a warning otherwise, and
// followed anywhere when a pattern names them directly. Also the warnings
// for patterns that find nothing for a reason worth saying.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/batch.h"
#include "files/discovery.h"
#include "files/files.h"
#include "files/glob.h"
#include "files/posix_io.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::ScopedCwd;
using test::TempDir;
using Paths = std::vector<std::string>;

constexpr const char* kUnformatted = "* item\n";
constexpr const char* kFormatted = "- item\n";

std::string real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  std::string out = r != nullptr ? r : "";
  std::free(r);
  return out;
}

void link(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// A repository and, beside it, places its links lead to:
//   repo/in.md, repo/real/r.md                 files of the tree
//   repo/alias.md -> in.md                     a link inside the tree
//   repo/evil.md -> ../home/config             out, to a file of any name
//   repo/sub/link -> ../../home                out, to a directory
//   repo/chain.md -> ../out/hop.md -> ../repo/in.md      out and back in
//   repo/back -> ../out/back -> ../repo/real             the same, directory
//   repo/twice.md -> sub/hop.md -> ../../home/x.md      in, then out
//   repo/self -> .                             a loop inside the tree
//   repo/loop.md -> loop.md                    a link to itself
void add_linked_tree(const TempDir& t) {
  t.add("home/config", kUnformatted);
  t.add("home/x.md", kUnformatted);
  t.add("out/hop.md.keep");
  t.add("repo/in.md", kUnformatted);
  t.add("repo/real/r.md", kUnformatted);
  t.add("repo/sub/plain.md", kFormatted);
  link("in.md", t / "repo/alias.md");
  link("../home/config", t / "repo/evil.md");
  link("../../home", t / "repo/sub/link");
  link("../repo/in.md", t / "out/hop.md");
  link("../out/hop.md", t / "repo/chain.md");
  link("../repo/real", t / "out/back");
  link("../out/back", t / "repo/back");
  link("../../home/x.md", t / "repo/sub/hop.md");
  link("sub/hop.md", t / "repo/twice.md");
  link(".", t / "repo/self");
  link("loop.md", t / "repo/loop.md");
}

struct Warned {
  std::string path;
  std::string target;
  bool operator==(const Warned& o) const {
    return path == o.path && target == o.target;
  }
};

std::ostream& operator<<(std::ostream& os, const Warned& w) {
  return os << w.path << " -> " << w.target;
}

std::vector<Warned> link_warnings(const std::vector<FileWarning>& warnings) {
  std::vector<Warned> out;
  for (const FileWarning& w : warnings) {
    EXPECT_EQ(w.kind, FileWarningKind::LinkOutside) << w.path;
    out.push_back({w.path, w.target.value_or("?")});
  }
  return out;
}

TEST(WalkLinks, FollowedOnlyWhenTheTargetIsInsideTheTree) {
  TempDir t;
  add_linked_tree(t);
  const std::string home = real_path(t / "home");
  struct Case {
    const char* cwd;
    Paths patterns;
    Paths files;
    std::vector<Warned> warnings;
  };
  const std::string top = real_path(t.path());
  const std::vector<Warned> repo_warnings = {{"evil.md", home + "/config"},
                                             {"sub/hop.md", home + "/x.md"},
                                             {"sub/link", home},
                                             {"twice.md", home + "/x.md"}};
  const Paths repo_files = {"alias.md", "back/r.md", "chain.md",
                            "in.md",    "real/r.md", "sub/plain.md"};
  const Case cases[] = {
      // A directory pattern and globs starting in the tree: the same rule.
      {"repo", {"."}, repo_files, repo_warnings},
      {"repo", {"**/*.md"}, repo_files, repo_warnings},
      {"repo",
       {"*.md"},
       {"alias.md", "chain.md", "in.md"},
       {{"evil.md", home + "/config"}, {"twice.md", home + "/x.md"}}},
      // The tree is what the pattern's leading directories name.
      {"",
       {"repo/sub"},
       {"repo/sub/plain.md"},
       {{"repo/sub/hop.md", home + "/x.md"}, {"repo/sub/link", home}}},
      // Named directories are followed wherever they lead, and the walk
      // below them stays inside where they lead.
      {"repo", {"sub/link"}, {"sub/link/x.md"}, {}},
      {"repo", {"sub/link/*.md"}, {"sub/link/x.md"}, {}},
      // Files named directly are followed wherever they lead.
      {"repo",
       {"evil.md", "twice.md", "sub/hop.md"},
       {"evil.md", "twice.md", "sub/hop.md"},
       {}},
      {"repo", {"real/../../home/*.md"}, {"real/../../home/x.md"}, {}},
      // A ".." after a wildcard climbs out of the tree like a link would.
      {"repo",
       {"*/../../home/*.md"},
       {},
       {{"back/../..", top}, {"real/../..", top}, {"sub/../..", top}}},
  };
  for (const Case& c : cases) {
    ScopedCwd cwd(c.cwd[0] ? t / c.cwd : t.path());
    ASSERT_TRUE(cwd.ok());
    std::vector<FileWarning> warnings;
    EXPECT_EQ(collect_files(c.patterns, DEFAULT_EXCLUDES, kNativePathSyntax,
                            &warnings),
              c.files)
        << c.patterns[0];
    EXPECT_EQ(link_warnings(warnings), c.warnings) << c.patterns[0];
  }
}

// What a search judged is what the batch reads and writes: the resolved
// path, so that a link changed after the search cannot redirect the
// rewrite. A file named directly is opened as named.
TEST(WalkLinks, FilesFoundBySearchAreOpenedAtTheirResolvedPath) {
  TempDir t;
  add_linked_tree(t);
  const std::string repo = real_path(t / "repo");
  ScopedCwd cwd(t / "repo");
  ASSERT_TRUE(cwd.ok());
  std::vector<FileWarning> warnings;
  const std::vector<FoundFile> found =
      discover_files({"*.md", "sub", "evil.md"}, nullptr, &warnings);
  std::vector<std::pair<std::string, std::string>> got;
  for (const FoundFile& f : found) got.emplace_back(f.path, f.real);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"alias.md", repo + "/in.md"},
      {"chain.md", repo + "/in.md"},
      {"in.md", repo + "/in.md"},
      {"loop.md", ""},
      {"sub/plain.md", repo + "/sub/plain.md"},
      {"evil.md", ""}};
  EXPECT_EQ(got, want);
  // The link is pointed elsewhere between the search and the batch.
  ASSERT_EQ(::unlink("alias.md"), 0);
  link("../home/x.md", "alias.md");
  const std::vector<FileResult> results =
      process_files({found[0].real}, nullptr, BatchMode::Format, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(test::read_file(t / "home/x.md"), kUnformatted);
  EXPECT_EQ(test::read_file(t / "repo/in.md"), kFormatted);
}

// The files a format run over the repository may touch, and what it does.
TEST(WalkLinks, FormatRewritesNothingOutsideTheTree) {
  TempDir t;
  add_linked_tree(t);
  ScopedCwd cwd(t / "repo");
  ASSERT_TRUE(cwd.ok());
  std::vector<FileWarning> warnings;
  const std::vector<FileResult> results =
      format_files({"."}, nullptr, &warnings);
  // Six files, and the link to itself, which nothing can read.
  EXPECT_EQ(results.size(), 7u);
  for (const FileResult& r : results) {
    EXPECT_EQ(r.error.has_value(), r.path == "loop.md") << r.path;
  }
  EXPECT_EQ(warnings.size(), 4u);
  EXPECT_EQ(test::read_file(t / "home/config"), kUnformatted);
  EXPECT_EQ(test::read_file(t / "home/x.md"), kUnformatted);
  // Links inside the tree are written through and stay links.
  EXPECT_EQ(test::read_file(t / "repo/in.md"), kFormatted);
  EXPECT_EQ(test::read_file(t / "repo/real/r.md"), kFormatted);
  struct stat st;
  for (const char* l : {"repo/alias.md", "repo/chain.md", "repo/back"}) {
    ASSERT_EQ(::lstat((t / l).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << l;
  }
  // check_files judges the same way.
  warnings.clear();
  EXPECT_EQ(check_files({"."}, nullptr, &warnings).size(), 7u);
  EXPECT_EQ(warnings.size(), 4u);
  // Named directly, the link out is formatted through to its target.
  const std::vector<FileResult> named = format_files({"evil.md"}, nullptr);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_TRUE(named[0].changed);
  EXPECT_EQ(test::read_file(t / "home/config"), kFormatted);
  ASSERT_EQ(::lstat((t / "repo/evil.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A Markdown name whose link leads nowhere (a missing target, a loop) is
// an error, in a search and named directly, so that check cannot pass over
// it; a file removed during the walk, an excluded name and a link with
// another extension are not.
TEST(WalkLinks, LinksThatLeadNowhereAreErrors) {
  TempDir t;
  t.add("ok.md", kFormatted);
  link("gone.md", t / "dangling.md");
  link("self.md", t / "self.md");
  link("gone.txt", t / "other.txt");
  t.add("build/x.md.keep");
  link("gone.md", t / "build/dangling.md");
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  const std::string missing =
      "Failed to read: the symbolic link cannot be followed: " +
      fsys::describe_os_error(ENOENT);
  const std::string loop =
      "Failed to read: the symbolic link cannot be followed: " +
      fsys::describe_os_error(ELOOP);
  struct Case {
    Paths patterns;
    std::vector<std::pair<std::string, std::string>> want;  // path, error
  };
  const Case cases[] = {
      {{"."}, {{"dangling.md", missing}, {"ok.md", ""}, {"self.md", loop}}},
      {{"*.md"}, {{"dangling.md", missing}, {"ok.md", ""}, {"self.md", loop}}},
      {{"dangling.md"}, {{"dangling.md", missing}}},
      {{"build/dangling.md"}, {{"build/dangling.md", missing}}},
      {{"other.txt", "missing.md"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const FileResult& r : check_files(c.patterns, nullptr)) {
      got.emplace_back(r.path, r.error.value_or(""));
    }
    EXPECT_EQ(got, c.want) << c.patterns[0];
  }
}

// An excluded name is not warned about, inside or out: nothing would have
// been kept there anyway.
TEST(WalkLinks, ExcludedAndNonMarkdownLinksAreNotWarnedAbout) {
  TempDir t;
  t.add("out/a.md");
  t.add("repo/in.md");
  link("../out", t / "repo/node_modules");
  link("../out/a.md", t / "repo/notes.txt");
  link("../out/a.md", t / "repo/skip.md");
  ScopedCwd cwd(t / "repo");
  ASSERT_TRUE(cwd.ok());
  std::vector<std::string> excludes = DEFAULT_EXCLUDES;
  excludes.push_back("skip.md");
  std::vector<FileWarning> warnings;
  EXPECT_EQ(collect_files({"."}, excludes, kNativePathSyntax, &warnings),
            Paths{"in.md"});
  EXPECT_TRUE(warnings.empty());
}

// A link swapped in for a directory after it was listed: the walk opens
// what it listed without following a link, so it does not leave the tree.
TEST(WalkLinks, DirectoryTurnedIntoALinkIsNotFollowed) {
  TempDir t;
  t.add("home/secret.md");
  t.add("repo/d/a.md");
  ScopedCwd cwd(t / "repo");
  ASSERT_TRUE(cwd.ok());
  fsys::DirHandle repo;
  ASSERT_TRUE(fsys::open_directory(nullptr, {"."}, &repo));
  std::vector<fsys::DirEntry> entries;
  ASSERT_TRUE(fsys::read_directory(repo, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].is_link);
  ASSERT_EQ(std::system(("rm -r '" + (t / "repo/d") + "'").c_str()), 0);
  link("../home", t / "repo/d");
  fsys::DirHandle d;
  EXPECT_FALSE(fsys::open_subdirectory(repo, "d", false, &d));
  EXPECT_TRUE(fsys::open_subdirectory(repo, "d", true, &d));
  std::string real;
  ASSERT_TRUE(fsys::directory_real_path(d, "d", &real));
  EXPECT_EQ(real, real_path(t / "home"));
  const fsys::DirEntry found = fsys::lookup_entry(repo, "d");
  EXPECT_TRUE(found.is_link);
  EXPECT_EQ(found.kind, fsys::EntryKind::Directory);
}

// The batch opens what a search resolved without following a link that
// took the place of a component since: neither the file nor a directory on
// its path can be swapped for a link out of the tree between the search and
// the read or the rewrite.
TEST(WalkLinks, ComponentsTurnedIntoLinksAfterTheSearchAreNotFollowed) {
  for (const char* swapped : {"repo/d", "repo/d/a.md"}) {
    TempDir t;
    t.add("home/a.md", kUnformatted);
    t.add("repo/d/a.md", kUnformatted);
    ScopedCwd cwd(t / "repo");
    ASSERT_TRUE(cwd.ok());
    std::vector<FileWarning> warnings;
    const std::vector<FoundFile> found =
        discover_files({"."}, nullptr, &warnings);
    ASSERT_EQ(found.size(), 1u);
    const std::string real = found[0].real;
    EXPECT_EQ(real, real_path(t / "repo/d/a.md"));
    const std::string target =
        std::string(swapped) == "repo/d" ? "../home" : "../../home/a.md";
    ASSERT_EQ(std::system(("rm -r '" + (t / swapped) + "'").c_str()), 0);
    link(target, t / swapped);
    for (BatchMode mode : {BatchMode::Check, BatchMode::Format}) {
      const std::vector<FileResult> r =
          process_files({real}, nullptr, mode, 1, {true});
      ASSERT_EQ(r.size(), 1u);
      EXPECT_FALSE(r[0].changed) << swapped;
      EXPECT_TRUE(r[0].error.has_value()) << swapped;
    }
    EXPECT_EQ(test::read_file(t / "home/a.md"), kUnformatted) << swapped;
    // Without the mark the path is followed, as for a file named directly.
    EXPECT_TRUE(process_files({real}, nullptr, BatchMode::Check, 1)[0].changed);
  }
}

// The same beyond PATH_MAX, where the path is opened one component at a
// time.
TEST(WalkLinks, LongLinkFreePathsAreOpenedComponentByComponent) {
  TempDir t;
  const std::string base = real_path(t.path());
  std::string rel;
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(200, 'n');
  while (fd >= 0 && base.size() + rel.size() < PATH_MAX + 200) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    rel += "/" + name;
  }
  ASSERT_GE(fd, 0);
  const int f = ::openat(fd, "x.md", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(f, 0);
  ::close(f);
  ASSERT_EQ(::symlinkat("x.md", fd, "l.md"), 0);
  ::close(fd);
  const std::string path = base + rel + "/x.md";
  ASSERT_GT(path.size(), static_cast<size_t>(PATH_MAX));
  int opened = fsys::open_without_links(path, O_RDONLY);
  EXPECT_GE(opened, 0);
  if (opened >= 0) ::close(opened);
  opened = fsys::open_without_links(base + rel + "/l.md", O_RDONLY);
  EXPECT_LT(opened, 0);
  EXPECT_EQ(errno, ELOOP);
  if (opened >= 0) ::close(opened);
}

TEST(DiscoveryWarnings, PatternsThatFindNothingSayWhy) {
  TempDir t;
  t.add("build/a.md");
  t.add("build/b.md");
  t.add("docs/node_modules/pkg/readme.md");
  t.add("build.md");
  ASSERT_EQ(::mkfifo((t / "pipe.md").c_str(), 0644), 0);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  struct Case {
    Paths patterns;
    FileOptions options;
    std::vector<std::string> messages;  // "path: message"
  };
  FileOptions none;
  FileOptions own_exclude;
  own_exclude.exclude = std::vector<std::string>{"build"};
  FileOptions no_defaults;
  no_defaults.no_default_excludes = true;
  const Case cases[] = {
      {{"build"},
       none,
       {"build: 'build' is one of the default exclusions, which skipped 2 "
        "Markdown files; set noDefaultExcludes to include them"}},
      {{"build/*.md"},
       none,
       {"build/*.md: 'build' is one of the default exclusions, which skipped "
        "2 Markdown files; set noDefaultExcludes to include them"}},
      {{"docs/node_modules"},
       none,
       {"docs/node_modules: 'node_modules' is one of the default exclusions, "
        "which skipped 1 Markdown file; set noDefaultExcludes to include it"}},
      // Asked for by name, or found anyway, or nothing to find: no word.
      {{"build"}, own_exclude, {}},
      {{"build"}, no_defaults, {}},
      {{"build/missing.md"}, none, {}},
      {{"*.md"}, none, {}},
      {{"pipe.md"},
       none,
       {"pipe.md: is a FIFO (named pipe), not a regular file"}},
  };
  for (const Case& c : cases) {
    std::vector<FileWarning> warnings;
    const std::vector<FoundFile> found =
        discover_files(c.patterns, &c.options, &warnings);
    std::vector<std::string> messages;
    for (const FileWarning& w : warnings) {
      messages.push_back(w.path + ": " + w.message);
    }
    EXPECT_EQ(messages, c.messages) << c.patterns[0];
    if (!c.messages.empty()) {
      EXPECT_TRUE(found.empty()) << c.patterns[0];
    }
  }
  std::vector<FileWarning> warnings;
  check_files({"build", "pipe.md"}, nullptr, &warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].kind, FileWarningKind::DefaultExclusion);
  EXPECT_EQ(warnings[0].name, "build");
  EXPECT_EQ(warnings[1].kind, FileWarningKind::NotRegularFile);
}

}  // namespace
}  // namespace tidymark
