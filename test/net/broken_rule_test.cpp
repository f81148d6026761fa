// Built against a core whose formatter breaks one rule on purpose
// (TIDYMARK_BREAK_ONE_RULE: a thematic break on a "-" item's marker line is
// written "---", which makes the whole line one thematic break). The
// document-level net must catch it: the text comes back as it was, the
// check agrees, and a file is left byte for byte with an error saying why.
#include <gtest/gtest.h>

#include <string>

#include "files/files.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

// An item holding a thematic break; its canonical form puts an empty line
// before the list, and the broken rule writes "- ---" (a thematic break
// alone).
constexpr const char* kBroken = "Intro\n- ***\n";
// Formatting that does not touch the broken rule is unaffected.
constexpr const char* kFine = "Intro\n* one\n";

TEST(BrokenRuleNet, FormatReturnsTheInput) {
  EXPECT_EQ(format_markdown(kBroken, nullptr), kBroken);
  EXPECT_EQ(format_markdown(kFine, nullptr), "Intro\n\n- one\n");
}

TEST(BrokenRuleNet, CaughtInAChangedBlockOfMegabytes) {
  // A changed top-level block this large is compared by the signatures,
  // not event by event beside the body's events: the net catches it there
  // too, and formats the same list without the broken item. (Compared as
  // booleans: a failure does not print megabytes.)
  std::string list = "Intro\n";
  while (list.size() < (size_t{3} << 20)) list += "- _one_\n";
  const std::string broken = list + "- ***\n";
  EXPECT_TRUE(format_markdown(broken, nullptr) == broken);
  std::string want = "Intro\n\n";
  while (want.size() <= list.size()) want += "- *one*\n";
  EXPECT_TRUE(format_markdown(list, nullptr) == want);
}

TEST(BrokenRuleNet, CheckAgreesWithFormat) {
  EXPECT_TRUE(check_markdown(kBroken, nullptr));
  const FormatResult r = format_markdown_with_result(kBroken, nullptr);
  EXPECT_EQ(r.content, kBroken);
  EXPECT_FALSE(r.changed);
  EXPECT_FALSE(check_markdown(kFine, nullptr));
}

TEST(BrokenRuleNet, FileIsLeftWithAnError) {
  test::TempDir dir;
  dir.add("broken.md", kBroken);
  dir.add("fine.md", kFine);
  const std::vector<FileResult> results = format_files({dir.path()}, nullptr);
  ASSERT_EQ(results.size(), 2u);
  for (const FileResult& r : results) {
    if (r.path.find("broken.md") != std::string::npos) {
      EXPECT_FALSE(r.changed);
      ASSERT_TRUE(r.error.has_value());
      EXPECT_EQ(*r.error,
                "Failed to format: the formatted text would not mean the "
                "same; the file is left as it was");
    } else {
      EXPECT_TRUE(r.changed);
      EXPECT_FALSE(r.error.has_value());
    }
  }
  EXPECT_EQ(test::read_file(dir / "broken.md"), kBroken);
  EXPECT_EQ(test::read_file(dir / "fine.md"), "Intro\n\n- one\n");
  // Checking reports what formatting would do, nothing to rewrite, and
  // warns of the one file so that a check does not pass it in silence.
  std::vector<FileWarning> warnings;
  const std::vector<FileResult> checked =
      check_files({dir.path()}, nullptr, &warnings);
  std::string broken_path;
  for (const FileResult& r : checked) {
    EXPECT_FALSE(r.error.has_value()) << r.path;
    if (r.path.find("broken.md") != std::string::npos) {
      EXPECT_FALSE(r.changed);
      broken_path = r.path;
    }
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, FileWarningKind::UnsafeFormat);
  EXPECT_EQ(warnings[0].path, broken_path);
  EXPECT_EQ(warnings[0].message,
            "cannot be formatted safely: the formatted text would not mean "
            "the same, so the file is left as it is");
  // The file formatting can rewrite gets no warning, nor does one that is
  // formatted already.
  dir.add("broken.md", "Intro\n\n- one\n");
  warnings.clear();
  check_files({dir.path()}, nullptr, &warnings);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace tidymark
