// Glob patterns: compiling, matching one component, path syntax, and the
// order and shape of expansion over a real tree.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "files/glob.h"
#include "files/path_syntax.h"
#include "files/utf8.h"
#include "files_test_util.h"

namespace tidymark {
namespace {

using test::ScopedCwd;
using test::TempDir;

// Exercises pattern compilation, one-component matching, path joining, UTF-8 handling and tree
// expansion, mostly with tables run in a loop so that a failure prints the case concerned. The
// helpers "matches" and "expand" reduce library results to a bool and a list of strings, which
// lets the tables state expectations plainly. Matching and compiling work on strings alone.
// Expansion tests first fill a TempDir and then enter it, because their relative patterns resolve
// against the current directory. The last test drops its privileges, so its walk goes through
// TIDYMARK_IN_CHILD.
bool matches(const char* pattern, const char* name) {
  std::optional<GlobPattern> p = compile_glob(pattern, PathSyntax::Posix);
  // A bare false would pass unnoticed in rows that expect no match, so a pattern of the wrong
  // shape is also recorded as a failure.
  if (!p || p->components.size() != 1) {
    ADD_FAILURE() << "not a one-component pattern: " << pattern;
    return false;
  }
  return match_component(p->components[0], name);
}

TEST(GlobMatch, ComponentTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The "*a*b*c" rows need backtracking: in "xaxxbxxcxc" the "c" at index 7 leaves "xc" unread, so
  // the last star has to stretch to the final "c". "xaxxbxxcx" ends in "x", so no split works. The
  // names "." and ".." are refused even for ".*", although other dot names match.
  const Case cases[] = {
      {"*.md", "a.md", true},
      {"*.md", ".md", true},  // dot files are matched like any other
      {"*.md", ".hidden.md", true},
      {"*.md", "a.MD", false},  // case-sensitive
      {"*.md", "a.md.txt", false},
      {"*", "", true},
      {"*a*b*c", "xaxxbxxcxc", true},
      {"*a*b*c", "xaxxbxxcx", false},
      {"a*", "a", true},
      {"?.md", "a.md", true},
      {"?.md", "ab.md", false},
      {"?.md", "\xC3\xA9.md", true},  // "?" is one character, not one byte
      {"?", "\xF0\x9F\x98\x80", true},
      {"[ab].md", "b.md", true},
      {"[ab].md", "c.md", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[]]", "]", true},  // "]" right after "[" is a member
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[*?]", "*", true},
      {"[*?]", "x", false},
      {"[z-a]", "m", false},  // a reversed range holds nothing
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"x[0-9][0-9]", "x42", true},
      {"x[0-9][0-9]", "x4", false},
      {"*", "caf\xE9.md", false},  // names that are not UTF-8 are not matched
      {"*", ".", false},
      {"*", "..", false},
      {".*", "..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches(c.pattern, c.name), c.match)
        << c.pattern << " vs " << c.name;
  }
}

// libc's fnmatch agrees with our matcher on the syntax both share (no
// escapes, closed classes, ASCII); generated cases exercise the "*"
// backtracking far beyond a hand-written table.
TEST(GlobMatch, AgreesWithFnmatchOnGeneratedCases) {
  constexpr int kCases = 20000;
  constexpr int kMaxPatternPieces = 7;
  constexpr int kMaxNameLength = 9;
  const char* pieces[] = {"a", "b", "*", "?", "[ab]", "[!a]", "[a-b]", "c"};
  // The fixed seed makes a failing case reproducible with the same standard library; how the
  // distribution maps the raw numbers may differ between libraries.
  std::mt19937 rng(20240101);
  // Both bounds of the distribution are inclusive, so pick(n) yields 0 to n - 1 and can index an
  // array of n elements.
  const auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  for (int i = 0; i < kCases; ++i) {
    std::string pattern;
    // Draws one to seven pieces. A skipped "*" shortens the pattern but cannot leave it empty,
    // since the skip requires text already there.
    for (int k = pick(kMaxPatternPieces) + 1; k > 0; --k) {
      const std::string piece = pieces[pick(8)];
      // "**" inside a component is an error for us, not a double star.
      if (piece == "*" && !pattern.empty() && pattern.back() == '*') continue;
      pattern += piece;
    }
    std::string name;
    // Names have zero to eight letters, so the empty name is covered too. With only "a", "b" and
    // "c" in them, the special treatment of "." and ".." does not come into play.
    for (int k = pick(kMaxNameLength); k > 0; --k) name += "abc"[pick(3)];
    const bool want =
        ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
    // Stops at the first disagreement, as one bad rule could otherwise print thousands of
    // failures.
    ASSERT_EQ(matches(pattern.c_str(), name.c_str()), want)
        << pattern << " vs " << name;
  }
}

TEST(GlobCompile, PatternErrors) {
  // Two kinds of error: "**" that shares its component with anything else, further stars included,
  // and a class left open. "[]" and "[!]" are of the second kind, because a "]" in first place is
  // a member and does not close the class.
  const char* bad[] = {"a**",  "**b",      "***",    "x/a**/y", "[abc",
                       "a/[!", "[]",       "[!]",    "a/**x",   "docs/[a",
                       "****", "**/***/x", "b/[a-/c"};
  for (const char* p : bad) {
    EXPECT_FALSE(compile_glob(p, PathSyntax::Posix)) << p;
  }
  // Stars inside a class are plain members, so "[**]" is no misplaced "**". The empty pattern and
  // a bare root compile as well.
  const char* good[] = {"**",    "a/**/b", "**/**", "[*]", "[**]",
                        "a*b*c", "",       "/",     "[a-]"};
  for (const char* p : good) {
    EXPECT_TRUE(compile_glob(p, PathSyntax::Posix)) << p;
  }
}

TEST(GlobCompile, RootsComponentsAndLeadingDots) {
  struct Case {
    const char* pattern;
    PathSyntax syntax;
    const char* root;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"docs/*.md", PathSyntax::Posix, "", {"docs", "*.md"}},
      {"./docs", PathSyntax::Posix, "", {"docs"}},
      {"././docs/./a", PathSyntax::Posix, "", {"docs", ".", "a"}},
      {"//abs//x/", PathSyntax::Posix, "/", {"abs", "x"}},
      {"/./x", PathSyntax::Posix, "/", {".", "x"}},
      {"../up", PathSyntax::Posix, "", {"..", "up"}},
      {"a/**/**/./**/b/**/**",
       PathSyntax::Posix,
       "",
       {"a", "**", ".", "**", "b", "**"}},
      {"**/**", PathSyntax::Posix, "", {"**"}},
      {"a\\b", PathSyntax::Posix, "", {"a\\b"}},
      {"a\\b/c", PathSyntax::Windows, "", {"a", "b", "c"}},
      {"C:/docs\\*.md", PathSyntax::Windows, "C:\\", {"docs", "*.md"}},
      {"C:rel", PathSyntax::Windows, "C:", {"rel"}},
      {"\\\\srv\\share\\d", PathSyntax::Windows, "\\\\srv\\share\\", {"d"}},
      {"/top", PathSyntax::Windows, "\\", {"top"}},
  };
  for (const Case& c : cases) {
    std::optional<GlobPattern> p = compile_glob(c.pattern, c.syntax);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->root, c.root) << c.pattern;
    std::vector<std::string> got;
    for (const GlobComponent& comp : p->components) got.push_back(comp.text);
    EXPECT_EQ(got, c.components) << c.pattern;
  }
}

// No separator is added after an empty base, after one that already ends in a separator, or after
// a bare drive: "C:a" is relative to the current directory of that drive, whereas "C:\a" starts at
// its root.
TEST(PathSyntax, JoinUsesOneSeparator) {
  EXPECT_EQ(join_path("", "a", PathSyntax::Posix), "a");
  EXPECT_EQ(join_path("/", "a", PathSyntax::Posix), "/a");
  EXPECT_EQ(join_path("d", "a", PathSyntax::Posix), "d/a");
  EXPECT_EQ(join_path("d", "a", PathSyntax::Windows), "d\\a");
  EXPECT_EQ(join_path("C:", "a", PathSyntax::Windows), "C:a");
  EXPECT_EQ(join_path("C:\\", "a", PathSyntax::Windows), "C:\\a");
}

TEST(Utf8, ValidityAndLossyText) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements depends on how far a sequence could still have been valid. E2 82
  // begins a real character, so the pair gives one. ED may not be followed by A0, nor F4 by 90, so
  // there each byte is replaced by itself, giving three and four.
  const Case cases[] = {
      {"plain ascii text, longer than eight bytes", true,
       "plain ascii text, longer than eight bytes"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF# bom", true, "\xEF\xBB\xBF# bom"},
      {"abcdefgh\xFF", false, "abcdefgh" + r},
      {"\xC0\xAF", false, r + r},          // overlong "/"
      {"\xED\xA0\x80", false, r + r + r},  // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},
      {"\xE2\x82", false, r},  // cut short: one maximal subpart
      {"\xE2\x82x", false, r + "x"},
      // Past the sixteen-byte ASCII stride, and between strides.
      {std::string(33, 'a') + "\xFF" + std::string(20, 'b'), false,
       std::string(33, 'a') + r + std::string(20, 'b')},
      {std::string(17, 'a') + "\xC3\xA9" + std::string(31, 'b'), true,
       std::string(17, 'a') + "\xC3\xA9" + std::string(31, 'b')},
      {std::string(16, 'a') + "\xF0\x9F\x98", false, std::string(16, 'a') + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_text_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

// Folds the flags of each result into a prefix: "!" for unreadable, which wins over "^" for a link
// that escapes. A failed expansion gives an empty list, just like a pattern without matches.
std::vector<std::string> expand(const std::string& pattern,
                                const std::vector<std::string>& prune = {}) {
  std::vector<std::string> out;
  if (auto results = expand_glob(pattern, PathSyntax::Posix, prune)) {
    for (const GlobResult& r : *results) {
      out.push_back(r.unreadable ? "!" + r.path
                    : r.escapes  ? "^" + r.path
                                 : r.path);
    }
  }
  return out;
}

TEST(GlobExpand, OrderAndShapeOfResults) {
  TempDir t;
  for (const char* f : {"a/x.md", "a/b/y.md", "a/b/c/z.md", "a.md", "B/q.md",
                        "ab/w.md", "a/b.md/inner.md", ".h/v.md"}) {
    t.add(f);
  }
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  struct Case {
    const char* pattern;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      // Depth first, names in byte order: "." < capitals < "a" < "a.md" <
      // "ab"; a directory's results come at its place among its siblings.
      {"**/*.md",
       {".h/v.md", "B/q.md", "a/b/c/z.md", "a/b/y.md", "a/b.md",
        "a/b.md/inner.md", "a/x.md", "a.md", "ab/w.md"}},
      {"a/**/*.md",
       {"a/b/c/z.md", "a/b/y.md", "a/b.md", "a/b.md/inner.md", "a/x.md"}},
      // Matching directories are yielded too, before what is inside them.
      {"a/*", {"a/b", "a/b.md", "a/x.md"}},
      {"a/**", {"a", "a/b", "a/b/c", "a/b.md"}},
      {"*/*/*.md", {"a/b/y.md", "a/b.md/inner.md"}},
      {"a/**/**/z.md", {"a/b/c/z.md"}},  // reported once, not per alternative
      {"./a/x.md", {"a/x.md"}},
      {"a/./x.md", {"a/./x.md"}},
      {"a/b/../x.md", {"a/b/../x.md"}},
      {"a/*/../x.md", {"a/b/../x.md", "a/b.md/../x.md"}},
      {"missing/*.md", {}},
      {"a/x.md/*", {}},
      {"[ab]*", {"a", "a.md", "ab"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.pattern), c.paths) << c.pattern;
  }
  const std::vector<std::string> absolute = expand(t / "a/b/*.md");
  EXPECT_EQ(absolute, std::vector<std::string>{t / "a/b/y.md"});
}

TEST(GlobExpand, ManyRecursiveComponentsStayCheap) {
  TempDir t;
  t.add("a/b/c/d.md");
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  std::string pattern;
  // Adjacent "**" merge when compiled, so these 100000 components cost no more than one.
  for (int i = 0; i < 100000; ++i) pattern += "**/";
  EXPECT_EQ(expand(pattern + "*.md"), std::vector<std::string>{"a/b/c/d.md"});
}

TEST(GlobExpand, PrunedDirectoriesAreNotEntered) {
  TempDir t;
  for (const char* f : {"a/skip/x.md", "a/keep/y.md", "skip/z.md", "skip.md"}) {
    t.add(f);
  }
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // The pruned directories still match; only their insides are not walked.
  EXPECT_EQ(expand("**", {"skip", ".."}),
            (std::vector<std::string>{"a", "a/keep", "a/skip", "skip"}));
  // A ".." written in the pattern is still stepped through although the prune list names it.
  EXPECT_EQ(expand("a/../skip/*.md", {".."}),
            std::vector<std::string>{"a/../skip/z.md"});
}

TEST(GlobExpand, SymlinkLoopsEndAndLinksOutOfTheTreeAreNotFollowed) {
  TempDir t;
  t.add("docs/a.md");
  t.add("docs/sub/b.md");
  t.add("other/o.md");
  ASSERT_EQ(::symlink(".", (t / "docs/self").c_str()), 0);
  ASSERT_EQ(::symlink("..", (t / "docs/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("../other", (t / "docs/sibling").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (t / "docs/dangling.md").c_str()), 0);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // "docs/self" and "docs/sub/up" lead back to "docs", which is already on the current path, so
  // they are dropped silently. "docs/sibling" leaves the tree and is reported without being
  // entered, hence no "other/o.md". The dangling link matches by its name alone.
  const std::vector<std::string> want = {"docs/a.md", "docs/dangling.md",
                                         "^docs/sibling", "docs/sub/b.md"};
  EXPECT_EQ(expand("docs/**/*.md"), want);
  // A literal component may name the same directory again; only wildcard
  // steps are refused.
  EXPECT_EQ(expand("docs/self/self/a.md"),
            std::vector<std::string>{"docs/self/self/a.md"});
  // A cycle through two directories ends where it comes back to one on the
  // current path.
  t.add("m/a/1.md");
  t.add("m/b/2.md");
  ASSERT_EQ(::symlink("../b", (t / "m/a/to_b").c_str()), 0);
  ASSERT_EQ(::symlink("../a", (t / "m/b/to_a").c_str()), 0);
  // Only directories on the current path are refused, not every one seen before. "m/a/to_b" is
  // therefore entered and its "to_a" is not, and "2.md" appears under two paths.
  EXPECT_EQ(expand("m/**/*.md"),
            (std::vector<std::string>{"m/a/1.md", "m/a/to_b/2.md", "m/b/2.md",
                                      "m/b/to_a/1.md"}));
  // "up" is literal here, so it is followed to "docs" and the star lists what lies there.
  EXPECT_EQ(expand("docs/sub/up/*.md"),
            (std::vector<std::string>{"docs/sub/up/a.md",
                                      "docs/sub/up/dangling.md"}));
}

TEST(GlobExpand, UnreadableDirectoryIsReportedAndSkipped) {
  TempDir t;
  t.add("d/open/a.md");
  t.add("d/shut/b.md");
  t.add("d/z.md");
  ASSERT_EQ(::chmod((t / "d/shut").c_str(), 0), 0);
  // Without root the tree could not be removed afterwards otherwise.
  struct Reopen {
    std::string dir;
    // Locals are destroyed in reverse order, so the mode is restored before the TempDir declared
    // earlier removes its tree.
    ~Reopen() { ::chmod(dir.c_str(), 0755); }
  } reopen{t / "d/shut"};
  const std::string root = t.path();
  // Root reads any directory, so the walk runs as an ordinary user.
  TIDYMARK_IN_CHILD([&]() -> std::string {
    // Has to come before the walk, since root would read "d/shut" in spite of its mode.
    if (std::string skip = test::drop_to_nobody(); !skip.empty()) {
      return skip;
    }
    if (::chdir(root.c_str()) != 0) return "chdir failed";
    const std::vector<std::string> got = expand("d/**/*.md");
    // The unreadable directory takes its sorted place among its siblings although "shut" does not
    // match "*.md", and the walk goes on to "d/z.md".
    const std::vector<std::string> want = {"d/open/a.md", "!d/shut", "d/z.md"};
    if (got != want) {
      std::string s = "got:";
      for (const std::string& p : got) s += " " + p;
      return s;
    }
    return "";
  });
}

}  // namespace
}  // namespace tidymark
