// File discovery: the example tree with a table of pattern lists, the
// extension and exclusion predicates, and trees that would make a naive
// walker hang, loop or run out of descriptors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "files/discovery.h"
#include "files/files.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::ScopedCwd;
using test::TempDir;
using Paths = std::vector<std::string>;

// The tree of the README's example.
void add_example_tree(const TempDir& t) {
  // Holds a case for each rule in the table: an upper-case extension, a file that is not Markdown,
  // a hidden directory, and two directories on the default exclude list, one nested and one at the
  // top.
  for (const char* f : {"README.md", "docs/a.md", "docs/B.md", "docs/upper.MD",
                        "docs/guide/intro.md", "docs/guide/notes.txt",
                        "docs/node_modules/pkg/readme.md",
                        "docs/.github/CONTRIBUTING.md", "build/docs/x.md"}) {
    t.add(f);
  }
}

struct DiscoveryCase {
  // The last two parameters default to nullopt, so rows that don't concern the exclude options can
  // leave them out.
  DiscoveryCase(const char* w, Paths p, Paths r,
                std::optional<bool> no_defaults = std::nullopt,
                std::optional<Paths> ex = std::nullopt)
      : what(w),
        patterns(std::move(p)),
        want(std::move(r)),
        no_default_excludes(no_defaults),
        exclude(std::move(ex)) {}
  // Printed when the row fails, as the patterns alone would not tell which rule broke.
  const char* what;
  Paths patterns;
  Paths want;
  // Unset is different from false here: it stands for a caller who did not give the option. The
  // same goes for exclude below.
  std::optional<bool> no_default_excludes;
  std::optional<Paths> exclude;
};

TEST(CollectFiles, ExampleTreeTable) {
  TempDir t;
  add_example_tree(t);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // In byte order "." (0x2E) sorts before "B" (0x42) and "B" before "a" (0x61), so this is not a
  // case-insensitive order. upper.MD is absent because a directory search matches the lower-case
  // extension, and node_modules because it is excluded by default.
  const Paths docs = {"docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
                      "docs/guide/intro.md"};
  // Each pattern adds its own matches in turn. In the row for classes, "docs/[aB].md" gives B.md
  // and a.md, "docs/[!a]*.md" gives B.md, and "docs/?.md" gives B.md and a.md again: five results
  // from two files.
  const DiscoveryCase cases[] = {
      {"directory search: hidden dirs, byte order, excludes, case",
       {"docs"},
       docs},
      {"named directly: extension test ignores case",
       {"docs/upper.MD"},
       {"docs/upper.MD"}},
      {"wildcard matches case-sensitively", {"docs/*.MD"}, {"docs/upper.MD"}},
      {"named directly is never excluded",
       {"docs/node_modules/pkg/readme.md"},
       {"docs/node_modules/pkg/readme.md"}},
      {"matched directories dropped, not searched",
       {"docs/*"},
       {"docs/B.md", "docs/a.md", "docs/upper.MD"}},
      {"noDefaultExcludes keeps node_modules",
       {"docs"},
       {"docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
        "docs/guide/intro.md", "docs/node_modules/pkg/readme.md"},
       true},
      {"exclude adds to the defaults",
       {"docs"},
       {"docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md"},
       std::nullopt,
       Paths{"guide"}},
      {"exclude is exact and per component",
       {"docs"},
       docs,
       std::nullopt,
       Paths{"Guide", "docs/guide", "guid", ""}},
      {"exclude matches file names too",
       {"docs"},
       {"docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/guide/intro.md"},
       std::nullopt,
       Paths{"a.md"}},
      {"noDefaultExcludes with exclude",
       {"docs"},
       {"docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
        "docs/node_modules/pkg/readme.md"},
       true,
       Paths{"guide"}},
      {"the pattern's own components count", {"build/docs"}, {}},
      {"...unless the defaults are dropped",
       {"build/docs"},
       {"build/docs/x.md"},
       true},
      {"no de-duplication, no sorting across patterns",
       {"docs/a.md", "docs"},
       {"docs/a.md", "docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
        "docs/guide/intro.md"}},
      {"pattern order is kept",
       {"docs/a.md", "README.md", "docs/B.md"},
       {"docs/a.md", "README.md", "docs/B.md"}},
      {"the current directory: no ./ prefix",
       {"."},
       {"README.md", "docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
        "docs/guide/intro.md"}},
      {"a trailing separator is not doubled in results", {"docs/"}, docs},
      {"a file named directly keeps its spelling",
       {"./docs/a.md", "docs//B.md", "docs/guide/../a.md"},
       {"./docs/a.md", "docs//B.md", "docs/guide/../a.md"}},
      {"expanded patterns are excluded", {"**/readme.md"}, {}},
      {"**/*.md from the top",
       {"**/*.md"},
       {"README.md", "docs/.github/CONTRIBUTING.md", "docs/B.md", "docs/a.md",
        "docs/guide/intro.md"}},
      {"classes and ?",
       {"docs/[aB].md", "docs/[!a]*.md", "docs/?.md"},
       {"docs/B.md", "docs/a.md", "docs/B.md", "docs/B.md", "docs/a.md"}},
      {"missing names give nothing",
       {"missing.md", "missing", "docs/nope/*"},
       {}},
      {"pattern errors give nothing",
       {"docs/[a", "docs/a**", "***", "docs/**x/*.md"},
       {}},
      {"an existing file that is not Markdown is not expanded",
       {"docs/guide/notes.txt"},
       {}},
      {"no patterns", {}, {}},
      {"an empty pattern", {""}, {}},
  };
  // The rows can share one tree because collecting does not modify it; the options are built
  // afresh so that no row inherits settings from the one before.
  for (const DiscoveryCase& c : cases) {
    FileOptions options;
    options.no_default_excludes = c.no_default_excludes;
    options.exclude = c.exclude;
    EXPECT_EQ(collect_files(c.patterns, build_exclude_list(&options)), c.want)
        << c.what;
  }
  // Absolute patterns keep their root and are excluded by their own
  // components like any other.
  EXPECT_EQ(collect_files({t / "docs/guide"}, build_exclude_list(nullptr)),
            Paths{t / "docs/guide/intro.md"});
  // The extra parentheses keep the comma inside the braces from being read as a separator of macro
  // arguments.
  EXPECT_EQ(collect_files({t / "docs/*.md"}, build_exclude_list(nullptr)),
            (Paths{t / "docs/B.md", t / "docs/a.md"}));
  // An explicit list replaces the defaults. Leaving out node_modules makes no difference, since
  // that directory lies under docs.
  EXPECT_EQ(collect_files({t.path()}, {"docs", "build"}),
            Paths{t / "README.md"});
}

TEST(CollectFiles, ResultsFollowFileListAndNothingFoundGivesNoResults) {
  TempDir t;
  t.add("a.md", "a\n");
  t.add("b.md", "b\n");
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // Listed against the alphabet, so a sort across the patterns would be noticed.
  const std::vector<FileResult> results =
      check_files({"b.md", "a.md"}, nullptr);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].path, "b.md");
  EXPECT_EQ(results[1].path, "a.md");
  EXPECT_TRUE(check_files({}, nullptr).empty());
  // A missing name, a malformed pattern and a wildcard without a match are all silent: no result
  // and no error entry.
  EXPECT_TRUE(format_files({"missing.md", "[", "*.txt"}, nullptr).empty());
}

TEST(BuildExcludeList, DefaultsThenExtras) {
  EXPECT_EQ(build_exclude_list(nullptr), DEFAULT_EXCLUDES);
  EXPECT_EQ(DEFAULT_EXCLUDES, (Paths{"node_modules", "target", ".git", "vendor",
                                     "dist", "build"}));
  FileOptions o;
  EXPECT_EQ(build_exclude_list(&o), DEFAULT_EXCLUDES);
  // An explicit false behaves like the unset option above: the defaults stay.
  o.no_default_excludes = false;
  // Duplicates and the empty string are passed through as given; the list is neither cleaned nor
  // sorted.
  o.exclude = Paths{"x", "x", ""};
  Paths want = DEFAULT_EXCLUDES;
  want.insert(want.end(), {"x", "x", ""});
  EXPECT_EQ(build_exclude_list(&o), want);
  o.no_default_excludes = true;
  EXPECT_EQ(build_exclude_list(&o), (Paths{"x", "x", ""}));
  // Defaults dropped and no extras leaves an empty list, which excludes nothing.
  o.exclude.reset();
  EXPECT_TRUE(build_exclude_list(&o).empty());
}

TEST(IsMarkdownFile, ExtensionTable) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    bool md;
  };
  // The extension is what follows the last dot of the last name, after trailing separators and "."
  // are ignored: "a.md/./" still ends in a.md, but "a.md/.." has no name at its end. The syntax
  // decides what a separator is: "a.md\\x" is a file x on Windows, while on Posix it is one name
  // whose extension is "md\\x".
  const Case cases[] = {
      {"a.md", PathSyntax::Posix, true},
      {"a.MD", PathSyntax::Posix, true},
      {"a.Md", PathSyntax::Posix, true},
      {"dir.x/a.md", PathSyntax::Posix, true},
      {"a.tar.md", PathSyntax::Posix, true},
      {"..md", PathSyntax::Posix, true},
      {"a.markdown", PathSyntax::Posix, false},
      {"a.mdx", PathSyntax::Posix, false},
      {"a.m", PathSyntax::Posix, false},
      {"a.md.", PathSyntax::Posix, false},
      {".md", PathSyntax::Posix, false},  // a leading dot starts no extension
      {"md", PathSyntax::Posix, false},
      {"a.md/", PathSyntax::Posix, true},
      {"a.md/..", PathSyntax::Posix, false},
      {"a.md/./", PathSyntax::Posix, true},
      {"./a.md", PathSyntax::Posix, true},
      {"C:", PathSyntax::Windows, false},
      {"C:\\x.md\\", PathSyntax::Windows, true},
      {"x.md/b", PathSyntax::Posix, false},
      {"a.m\xC4\x8F", PathSyntax::Posix, false},  // "ď" is not "d"
      {"a.\xFF\xFF", PathSyntax::Posix, false},
      {"", PathSyntax::Posix, false},
      {"/", PathSyntax::Posix, false},
      {"dir\\a.md", PathSyntax::Windows, true},
      {"a.md\\x", PathSyntax::Windows, false},
      {"a.md\\x", PathSyntax::Posix, false},
      {"C:a.MD", PathSyntax::Windows, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_markdown_file(c.path, c.syntax), c.md) << c.path;
  }
}

TEST(IsExcluded, ComponentTable) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    bool excluded;
  };
  // Contains ".." and "." on purpose, to show that these components are skipped even when the list
  // names them. The third entry ends in U+FFFD, the replacement character.
  const Paths list = {"node_modules", "build", "caf\xEF\xBF\xBD", "..", "."};
  // A name must match a whole component with the same case, so "builds" and "Build" pass. The byte
  // \xE9 is not valid UTF-8 and turns into U+FFFD before the comparison, which is why it meets the
  // third entry. On Windows "C:build" counts as a drive followed by the component build.
  const Case cases[] = {
      {"node_modules/a.md", PathSyntax::Posix, true},
      {"x/y/node_modules/z/a.md", PathSyntax::Posix, true},
      {"/abs/build/a.md", PathSyntax::Posix, true},
      {"build", PathSyntax::Posix, true},  // the last name counts too
      {"Build/a.md", PathSyntax::Posix, false},
      {"builds/a.md", PathSyntax::Posix, false},
      {"node_modules.md", PathSyntax::Posix, false},
      {"../x/a.md", PathSyntax::Posix, false},  // ".." and "." never count
      {"./a.md", PathSyntax::Posix, false},
      {"caf\xE9/a.md", PathSyntax::Posix, true},  // compared as lossy text
      {"x\\build\\a.md", PathSyntax::Windows, true},
      {"x\\build\\a.md", PathSyntax::Posix, false},
      {"C:build\\a.md", PathSyntax::Windows, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_excluded(c.path, list, c.syntax), c.excluded) << c.path;
  }
  EXPECT_FALSE(is_excluded("a/b/a.md", {"a/b"}));  // a separator never matches
  EXPECT_FALSE(is_excluded("node_modules/a.md", {}));
}

// A C string ends at a NUL byte, but a pattern from JavaScript may hold one:
// "notes\0.md" must not reach the file "notes".
TEST(CollectFiles, PatternsWithNulBytesNameNothing) {
  TempDir t;
  t.add("notes", "not markdown");
  t.add("d/a.md", "Hello");
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain literal converted to a string would stop
  // there and test something else. Cut at the NUL, these would name a text file, a directory or,
  // in the case of "d/a.md\0", a real Markdown file.
  const Paths patterns = {"notes\0.md"s, "d\0/a.md"s, "d/a.md\0"s,
                          "d/*\0.md"s, "d\0"s};
  EXPECT_EQ(collect_files(patterns, {}), Paths{});
  EXPECT_TRUE(format_files(patterns, nullptr).empty());
  // The name "notes\0.md" ends in .md and could pass an extension test while the system call sees
  // "notes", so the content is checked after the formatting run.
  EXPECT_EQ(test::read_file("notes"), "not markdown");
}

// Opening a FIFO for reading blocks until a writer comes; reading a device
// may never end. Neither is a file to format.
TEST(CollectFiles, NonRegularFilesAreSkippedWithoutOpening) {
  TempDir t;
  t.add("d/real.md", "x\n");
  ASSERT_EQ(::mkfifo((t / "d/fifo.md").c_str(), 0644), 0);
  // Seen through the link this is a character device that supplies bytes without end, so the type
  // has to be judged by the target and not by the link.
  ASSERT_EQ(::symlink("/dev/zero", (t / "d/zero.md").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = t / "d/sock.md";
  // sun_path is a small fixed array, so a long temporary directory must stop the test before the
  // copy below.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  // Binding is what creates the socket file in the directory.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string root = t.path();
  TIDYMARK_IN_CHILD([&]() -> std::string {
    if (::chdir(root.c_str()) != 0) return "chdir failed";
    const Paths want = {"d/real.md"};
    // The same files are reached by a directory search, by a wildcard and by name, as each way has
    // to filter out the special files.
    for (const Paths& patterns :
         {Paths{"d"}, Paths{"d/*"},
          Paths{"d/fifo.md", "d/zero.md", "d/sock.md", "d/real.md"}}) {
      if (collect_files(patterns, {}) != want) return "wrong files";
      // A single result means that the skipped files are not even reported as errors.
      if (check_files(patterns, nullptr).size() != 1) return "wrong results";
      if (format_files(patterns, nullptr).size() != 1) return "wrong results";
    }
    return "";
  });
  ::close(sock);
}

// Builds `depth` nested directories named `name` under `root` through
// descriptors, so the depth is not limited by PATH_MAX, and puts `file` with
// `content` at the bottom. Returns the relative path of the file.
std::string make_deep_tree(const std::string& root, int depth,
                           const std::string& name, const std::string& file,
                           const std::string& content) {
  // Each step opens the next directory relative to the one before and then closes the parent. At
  // most two descriptors are open at a time, and no system call gets a path longer than one name.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::string rel;
  // A failed open leaves fd negative, which ends the loop and makes the function return an empty
  // string.
  for (int i = 0; i < depth && fd >= 0; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    // Collects the path as text alongside the descent: depth 2 with name "d" gives "d/d/" and
    // finally "d/d/deep.md".
    rel += name + "/";
  }
  if (fd < 0) return "";
  const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
  // A short write counts as a failure, so a caller is not handed a path to a file with partial
  // content.
  const bool ok = f >= 0 && ::write(f, content.data(), content.size()) ==
                                static_cast<ssize_t>(content.size());
  ::close(f);
  ::close(fd);
  // Callers check the length of the result before they use it, and the empty string fails that
  // check.
  return ok ? rel + file : "";
}

// Reads a file whose path may be longer than PATH_MAX, through descriptors.
std::string read_deep(const std::string& root, const std::string& rel) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  size_t pos = 0;
  // Takes the path apart at each slash and opens one directory per step; what remains after the
  // last slash is the file name.
  for (size_t slash; (slash = rel.find('/', pos)) != std::string::npos;
       pos = slash + 1) {
    const int next = ::openat(fd, rel.substr(pos, slash - pos).c_str(),
                              O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  // If a step above failed, fd is -1 and this open fails too. The function then returns an empty
  // string, which the comparison in the calling test reports.
  const int f = ::openat(fd, rel.substr(pos).c_str(), O_RDONLY);
  ::close(fd);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (f >= 0 && (n = ::read(f, buf, sizeof buf)) > 0) out.append(buf, n);
  if (f >= 0) ::close(f);
  return out;
}

// Far fewer descriptors than levels, and a path longer than PATH_MAX.
constexpr int kDeepLevels = 3000;
// A walker that kept one descriptor open per level would run out after about 60 of the 3000
// levels.
constexpr rlim_t kLowDescriptorLimit = 64;

TEST(CollectFiles, DeepTreeUnderLowDescriptorLimit) {
  TempDir t;
  const std::string rel =
      make_deep_tree(t.path(), kDeepLevels, "d", "deep.md", "Hello");
  ASSERT_FALSE(rel.empty());
  // 3000 times "d/" plus "deep.md" makes 6007 bytes, against a PATH_MAX of 4096 on Linux.
  ASSERT_GT(rel.size(), static_cast<size_t>(PATH_MAX));
  const std::string root = t.path();
  const std::string want = format_file_content("Hello", nullptr);
  TIDYMARK_IN_CHILD([&]() -> std::string {
    // Both the soft and the hard limit are lowered, and an ordinary user can't raise the hard one
    // again. That is one reason for the child process; the change of directory is the other.
    const rlimit lim{kLowDescriptorLimit, kLowDescriptorLimit};
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return "setrlimit failed";
    if (::chdir(root.c_str()) != 0) return "chdir failed";
    // Searching "." gives paths without a "./" prefix, so the result has to equal rel exactly.
    if (collect_files({"."}, {}) != Paths{rel}) return "file not found";
    if (collect_files({"d/**/deep.md"}, {}) != Paths{rel}) {
      return "file not found by a ** pattern";
    }
    // Runs before the formatting below, while the file still needs a change.
    const std::vector<FileResult> checked = check_files({"d"}, nullptr);
    if (checked.size() != 1 || checked[0].error || !checked[0].changed) {
      return "check failed: " + checked.at(0).error.value_or("unchanged");
    }
    // Here the full path is given in one piece. A single open with it would fail because of its
    // length, so the code has to go down in steps.
    const std::vector<FileResult> formatted = format_files({rel}, nullptr);
    if (formatted.size() != 1 || formatted[0].error || !formatted[0].changed) {
      return "format failed: " + formatted.at(0).error.value_or("unchanged");
    }
    return "";
  });
  // The child shares the file system with the test but not its memory, so the rewritten text is
  // read back from disk.
  EXPECT_EQ(read_deep(root, rel), want);
}

TEST(CollectFiles, WideAndDeepTreeFindsEveryFile) {
  // Branches below the descriptor window are reopened from an open
  // ancestor; every file must still be found, in order.
  TempDir t;
  Paths want;
  std::string dir;
  // 40 nested levels with two files each, one beside the next level and one in a side branch, so
  // that the walker has to come back to every level after visiting the deeper ones.
  for (int level = 0; level < 40; ++level) {
    dir += "n" + std::to_string(level) + "/";
    t.add(dir + "a.md");
    t.add(dir + "zz/b.md");
  }
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  dir.clear();
  Paths tails;
  for (int level = 0; level < 40; ++level) {
    dir += "n" + std::to_string(level) + "/";
    want.push_back(dir + "a.md");
    // The zz branches are gathered separately because they are visited on the way back up. With
    // two levels the order would be n0/a.md, n0/n1/a.md, n0/n1/zz/b.md, n0/zz/b.md: "a.md" sorts
    // before the "n" directory and "zz" after it.
    tails.push_back(dir + "zz/b.md");
  }
  // Depth first: each level's a.md, then (after the deeper levels) its zz.
  want.insert(want.end(), tails.rbegin(), tails.rend());
  EXPECT_EQ(collect_files({"n0"}, {}), want);
}

TEST(CollectFiles, LongPathNamedDirectly) {
  TempDir t;
  // Long names instead of many levels: 30 times 201 bytes plus "long.md" makes 6037 bytes, while
  // each name stays below the usual limit of 255.
  const std::string name(200, 'x');
  const std::string rel = make_deep_tree(t.path(), 30, name, "long.md", "Hi");
  ASSERT_GT(rel.size(), static_cast<size_t>(PATH_MAX));
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // The path is named directly, so no search is involved; it must come back with its spelling
  // unchanged.
  EXPECT_EQ(collect_files({rel}, {}), Paths{rel});
  const std::vector<FileResult> results = format_files({rel}, nullptr);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, std::nullopt);
  EXPECT_EQ(read_deep(t.path(), rel), format_file_content("Hi", nullptr));
}

}  // namespace
}  // namespace tidymark
