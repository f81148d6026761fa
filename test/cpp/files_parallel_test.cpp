// The threaded batch: whatever the number of threads, check and format give
// the results a file-by-file run gives, in discovery order, and a file
// reached again (same path, a symbolic link, a hard link) is rewritten once.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <string>
#include <vector>

#include "files/batch.h"
#include "files/discovery.h"
#include "files/utf8.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::ScopedCwd;
using test::TempDir;

// More files than the threads may run ahead of the commit, so the window
// that bounds held texts is crossed many times.
constexpr int kManyFiles = 600;
constexpr unsigned kThreadCounts[] = {1, 2, 3, 8};

// The contents the trees cycle through: unformatted, formatted, not UTF-8,
// empty, and one large enough to take a while next to the others.
std::string content_of(int i) {
  switch (i % 5) {
    case 0:
      return "Hello";
    case 1:
      return "Hello\n";
    case 2:
      return "caf\xE9\n";
    case 3:
      return "";
    default: {
      std::string big;
      for (int k = 0; k < 400; ++k)
        big += "* item  " + std::to_string(k) + "\n";
      return big;
    }
  }
}

std::string name_of(int i) {
  std::string n = std::to_string(i);
  return "d/f" + std::string(4 - n.size(), '0') + n + ".md";
}

void add_tree(const TempDir& t, int count) {
  for (int i = 0; i < count; ++i) t.add(name_of(i), content_of(i));
}

// What a check gives for one file, worked out file by file.
FileResult expected_check(const std::string& path) {
  FileResult r;
  r.path = path;
  const std::string text = test::read_file(path);
  if (!is_valid_utf8(text)) {
    r.error = "Failed to read: stream did not contain valid UTF-8";
  } else {
    r.changed = format_file_content(text, nullptr) != text;
  }
  return r;
}

void expect_same(const std::vector<FileResult>& got,
                 const std::vector<FileResult>& want, unsigned threads) {
  ASSERT_EQ(got.size(), want.size()) << threads << " threads";
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].path, want[i].path) << i << ", " << threads << " threads";
    EXPECT_EQ(got[i].changed, want[i].changed)
        << want[i].path << ", " << threads << " threads";
    EXPECT_EQ(got[i].error, want[i].error)
        << want[i].path << ", " << threads << " threads";
  }
}

TEST(ProcessFiles, CheckGivesTheFileByFileResultsForAnyThreadCount) {
  TempDir t;
  add_tree(t, kManyFiles);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // The same files again through a second pattern: a check reads them
  // again and finds the same.
  const std::vector<std::string> files =
      collect_files({"d", name_of(7), "d"}, build_exclude_list(nullptr));
  ASSERT_EQ(files.size(), 2u * kManyFiles + 1);
  std::vector<FileResult> want;
  for (const std::string& f : files) want.push_back(expected_check(f));
  for (unsigned threads : kThreadCounts) {
    expect_same(process_files(files, nullptr, BatchMode::Check, threads), want,
                threads);
  }
  for (int i = 0; i < kManyFiles; ++i) {
    EXPECT_EQ(test::read_file(name_of(i)), content_of(i));
  }
}

// Formats a fresh tree reached through `patterns`, with links "alias" (to
// d) and "hard.md" (to d/f0005.md); returns the results and checks that the
// files hold their formatted text and that f0000 and f0005 were written once.
std::vector<FileResult> format_fresh_tree(
    const std::vector<std::string>& patterns, unsigned threads) {
  TempDir t;
  add_tree(t, kManyFiles);
  EXPECT_EQ(::symlink("d", (t / "alias").c_str()), 0);
  EXPECT_EQ(::link((t / name_of(5)).c_str(), (t / "hard.md").c_str()), 0);
  ScopedCwd cwd(t.path());
  EXPECT_TRUE(cwd.ok());
  test::WriteCount writes_0(name_of(0));
  test::WriteCount writes_5(name_of(5));
  EXPECT_TRUE(writes_0.ok() && writes_5.ok());
  const std::vector<FileResult> results =
      process_files(collect_files(patterns, build_exclude_list(nullptr)),
                    nullptr, BatchMode::Format, threads);
  for (int i = 0; i < kManyFiles; ++i) {
    const std::string original = content_of(i);
    const std::string want = is_valid_utf8(original)
                                 ? format_file_content(original, nullptr)
                                 : original;
    EXPECT_EQ(test::read_file(name_of(i)), want) << name_of(i);
  }
  EXPECT_EQ(writes_0.count(), 1) << threads << " threads";
  EXPECT_EQ(writes_5.count(), 1) << threads << " threads";
  return results;
}

TEST(ProcessFiles, FormatRewritesEachFileOnceUnderEveryPathToIt) {
  // A file right after another path to it (the same path, a symbolic
  // link, a hard link), where threads running ahead would read it before
  // the first entry is rewritten; then everything twice more.
  const std::vector<std::string> patterns = {
      name_of(0), "alias/f0000.md", name_of(5),
      "hard.md",  name_of(10),      name_of(10),
      "d",        "alias",          "d"};
  const std::vector<FileResult> one_by_one = format_fresh_tree(patterns, 1);
  ASSERT_EQ(one_by_one.size(), 6u + 3u * kManyFiles);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(one_by_one[i].changed, i % 2 == 0) << one_by_one[i].path;
    EXPECT_FALSE(one_by_one[i].error) << one_by_one[i].path;
  }
  for (unsigned threads : kThreadCounts) {
    expect_same(format_fresh_tree(patterns, threads), one_by_one, threads);
  }
}

}  // namespace
}  // namespace tidymark
