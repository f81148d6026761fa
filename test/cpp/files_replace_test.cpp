// Rewrites by rename and their fallback in place: what a replaced file keeps
// (mode, owner, extended attributes and ACLs, a symbolic link), which files
// are rewritten in place, a file changed while it was being formatted, the
// temporary files a killed run leaves, and the lock another run holds.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/safe_write.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

const std::string kNeedsFormatting = "* a\n* b\n";
const std::string kFormatted = "- a\n- b\n";
const std::string kChangedError =
    "Failed to write: " + std::string(kFileChanged);

struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Sets the test hook for one scope.
class ScopedHook {
 public:
  explicit ScopedHook(std::function<void(const std::string&)> hook) {
    FileWriter::set_test_hook(std::move(hook));
  }
  ~ScopedHook() { FileWriter::set_test_hook(nullptr); }
};

// A POSIX access ACL as Linux stores it in "system.posix_acl_access": the
// owner rw, user `uid` r, the group r, mask r, others nothing.
std::string access_acl(uint32_t uid) {
  std::string v;
  const auto u16 = [&v](uint16_t x) {
    v.push_back(static_cast<char>(x & 0xff));
    v.push_back(static_cast<char>(x >> 8));
  };
  const auto u32 = [&](uint32_t x) {
    u16(static_cast<uint16_t>(x & 0xffff));
    u16(static_cast<uint16_t>(x >> 16));
  };
  const uint32_t none = 0xffffffffu;
  u32(2);  // version
  const struct {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {{0x01, 6, none},
                 {0x02, 4, uid},
                 {0x04, 4, none},
                 {0x10, 4, none},
                 {0x20, 0, none}};
  for (const auto& e : entries) {
    u16(e.tag);
    u16(e.perm);
    u32(e.id);
  }
  return v;
}

std::string get_xattr(const std::string& path, const char* name) {
  char buf[256];
  const ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
  return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

TEST(Replace, RenameKeepsModeOwnerAttributesAndTheLink) {
  TempDir t;
  t.add("real/doc.md", kNeedsFormatting);
  const std::string doc = t / "real/doc.md";
  ASSERT_EQ(::symlink("real/doc.md", (t / "link.md").c_str()), 0);
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(doc.c_str(), test::kNobodyUid, test::kNobodyGid), 0);
  }
  const bool xattrs = ::setxattr(doc.c_str(), "user.note", "kept", 4, 0) == 0;
  const std::string acl = access_acl(test::kNobodyUid);
  const bool acls = ::setxattr(doc.c_str(), "system.posix_acl_access",
                               acl.data(), acl.size(), 0) == 0;
  const struct stat before = stat_of(doc);

  const std::vector<FileResult> r = format_files({t / "link.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);

  EXPECT_EQ(test::read_file(doc), kFormatted);
  struct stat link_st {};
  ASSERT_EQ(::lstat((t / "link.md").c_str(), &link_st), 0);
  EXPECT_TRUE(S_ISLNK(link_st.st_mode));
  const struct stat after = stat_of(doc);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (xattrs) {
    EXPECT_EQ(get_xattr(doc, "user.note"), "kept");
  }
  if (acls) {
    EXPECT_EQ(get_xattr(doc, "system.posix_acl_access"), acl);
  }
  // The temporary file went beside the target, and is gone.
  EXPECT_EQ(test::list_dir(t / "real"), Names{"doc.md"});
  EXPECT_EQ(test::list_dir(t.path()), (Names{"link.md", "real"}));
}

TEST(Replace, WhereARenameWouldChangeTheFileItIsRewrittenInPlace) {
  // Several hard links, an owner the process cannot give a new file, and a
  // directory it may not write: each keeps its inode.
  TempDir t;
  t.add("links/a.md", kNeedsFormatting);
  ASSERT_EQ(::link((t / "links/a.md").c_str(), (t / "links/b.md").c_str()), 0);
  t.add("theirs/open.md", kNeedsFormatting);
  t.add("locked/open.md", kNeedsFormatting);
  ASSERT_EQ(::chmod((t / "theirs/open.md").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((t / "locked/open.md").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((t / "theirs").c_str(), 0777), 0);
  const ino_t links_ino = stat_of(t / "links/a.md").st_ino;
  const ino_t theirs_ino = stat_of(t / "theirs/open.md").st_ino;
  const ino_t locked_ino = stat_of(t / "locked/open.md").st_ino;

  const std::vector<FileResult> r = format_files({t / "links/a.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(stat_of(t / "links/a.md").st_ino, links_ino);
  EXPECT_EQ(test::read_file(t / "links/b.md"), kFormatted);

  const std::string theirs = t / "theirs/open.md";
  const std::string locked = t / "locked/open.md";
  TIDYMARK_IN_CHILD([&]() -> std::string {
    if (std::string skip = test::drop_to_nobody(); !skip.empty()) return skip;
    for (const std::string& path : {theirs, locked}) {
      const std::vector<FileResult> got = format_files({path}, nullptr);
      if (got.size() != 1 || !got[0].changed || got[0].error) {
        return path + ": " + got.at(0).error.value_or("not rewritten");
      }
    }
    return "";
  });
  for (const auto& [path, ino] :
       {std::pair{theirs, theirs_ino}, std::pair{locked, locked_ino}}) {
    EXPECT_EQ(test::read_file(path), kFormatted) << path;
    EXPECT_EQ(stat_of(path).st_ino, ino) << path;
    EXPECT_EQ(stat_of(path).st_uid, ::geteuid()) << path;
  }
  EXPECT_EQ(test::list_dir(t / "theirs"), Names{"open.md"});
}

// What someone else does to a file between the read and the replace.
struct Edit {
  const char* name;
  std::function<void(const std::string&)> apply;
  // What the path holds afterwards.
  std::string left;
};

std::vector<Edit> edits() {
  return {
      {"written in place",
       [](const std::string& p) { test::write_file(p, "# mine\n"); },
       "# mine\n"},
      {"written the same size",
       [](const std::string& p) {
         test::write_file(p, std::string(kNeedsFormatting.size(), 'x'));
       },
       std::string(kNeedsFormatting.size(), 'x')},
      {"replaced by rename",
       [](const std::string& p) {
         test::write_file(p + ".new", "* other\n");
         ::rename((p + ".new").c_str(), p.c_str());
       },
       "* other\n"},
      {"deleted", [](const std::string& p) { ::unlink(p.c_str()); },
       "<missing>"},
      {"made private", [](const std::string& p) { ::chmod(p.c_str(), 0600); },
       kNeedsFormatting},
  };
}

TEST(Replace, AFileChangedWhileItWasFormattedIsLeftAlone) {
  // Once for a file replaced by rename, once for one written in place (it
  // has a second link).
  for (bool in_place : {false, true}) {
    for (const Edit& edit : edits()) {
      TempDir t;
      t.add("doc.md", kNeedsFormatting);
      if (in_place) {
        ASSERT_EQ(::link((t / "doc.md").c_str(), (t / "other").c_str()), 0);
      }
      const std::string doc = t / "doc.md";
      int calls = 0;
      ScopedHook hook([&](const std::string&) {
        if (calls++ == 0) edit.apply(doc);
      });
      const std::vector<FileResult> r = format_files({doc}, nullptr);
      const std::string what =
          std::string(edit.name) + (in_place ? ", in place" : ", by rename");
      ASSERT_EQ(r.size(), 1u) << what;
      EXPECT_FALSE(r[0].changed) << what;
      EXPECT_EQ(r[0].error, kChangedError) << what;
      EXPECT_EQ(test::read_file(doc), edit.left) << what;
      Names left = test::list_dir(t.path());
      left.erase(std::remove(left.begin(), left.end(), "other"), left.end());
      EXPECT_EQ(left, edit.left == "<missing>" ? Names{} : Names{"doc.md"})
          << what;
    }
  }
}

TEST(Replace, AFileChangedBeforeTheLockIsReadAgain) {
  TempDir t;
  const std::string doc = t / "doc.md";
  // Changed, then changed back: the same text goes on.
  // Formatted by another run meanwhile: nothing to do, no error.
  // Edited, even into formatted text: left alone.
  const struct {
    const char* now;
    RewriteStatus want;
    const char* left;
  } cases[] = {
      {"* a\n* b\n", RewriteStatus::Done, "- a\n- b\n"},
      {"- a\n- b\n", RewriteStatus::AlreadyFormatted, "- a\n- b\n"},
      {"* mine\n", RewriteStatus::Failed, "* mine\n"},
      {"# mine\n", RewriteStatus::Failed, "# mine\n"},
  };
  for (const auto& c : cases) {
    t.add("doc.md", kNeedsFormatting);
    std::string text;
    FileStamp stamp;
    ASSERT_EQ(read_file_locked(doc, false, &text, &stamp, false), 0);
    const timespec tick{0, 5 * 1000 * 1000};
    ::nanosleep(&tick, nullptr);
    test::write_file(doc, c.now);
    FileWriter writer;
    std::string error;
    const RewriteStatus got =
        writer.rewrite(0, doc, false, text, stamp, kFormatted, true, &error);
    EXPECT_EQ(got, c.want) << c.now;
    EXPECT_TRUE(writer.flush().empty()) << c.now;
    if (c.want == RewriteStatus::Failed) {
      EXPECT_EQ(error, std::string(kFileChanged));
    }
    EXPECT_EQ(test::read_file(doc), c.left) << c.now;
  }
}

TEST(Replace, AWaitingRewriteHoldsItsFileUntilTheFlush) {
  // Two writers stand for two runs: the second may not take the file while
  // the first's rewrite waits for its flush, and afterwards finds it done.
  TempDir t;
  t.add("doc.md", kNeedsFormatting);
  const std::string doc = t / "doc.md";
  std::string text;
  FileStamp stamp;
  ASSERT_EQ(read_file_locked(doc, false, &text, &stamp, false), 0);
  FileWriter first, second;
  std::string error;
  ASSERT_EQ(
      first.rewrite(0, doc, false, text, stamp, kFormatted, false, &error),
      RewriteStatus::Done);
  EXPECT_EQ(first.pending(), 1u);
  EXPECT_EQ(test::read_file(doc), kNeedsFormatting);
  EXPECT_EQ(
      second.rewrite(0, doc, false, text, stamp, kFormatted, false, &error),
      RewriteStatus::Busy);
  EXPECT_TRUE(first.flush().empty());
  EXPECT_EQ(test::read_file(doc), kFormatted);
  EXPECT_EQ(
      second.rewrite(0, doc, false, text, stamp, kFormatted, true, &error),
      RewriteStatus::AlreadyFormatted);
  EXPECT_EQ(test::list_dir(t.path()), Names{"doc.md"});
}

TEST(Replace, TemporaryFilesOfAKilledRunAreRemoved) {
  TempDir t;
  t.add("todo.md", kNeedsFormatting);
  t.add("done.md", kFormatted);
  t.add(".todo.md.tidymark-tmp", "- half");
  t.add(".done.md.tidymark-tmp", "- half");
  const struct stat done_before = stat_of(t / "done.md");
  const std::vector<FileResult> checked = check_files({t.path()}, nullptr);
  ASSERT_EQ(checked.size(), 2u);
  // A check changes nothing, leftovers included.
  EXPECT_EQ(test::list_dir(t.path()).size(), 4u);
  const std::vector<FileResult> r = format_files({t.path()}, nullptr);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(test::list_dir(t.path()), (Names{"done.md", "todo.md"}));
  EXPECT_EQ(test::read_file(t / "todo.md"), kFormatted);
  EXPECT_EQ(stat_of(t / "done.md").st_mtim.tv_nsec,
            done_before.st_mtim.tv_nsec);
}

TEST(Replace, WaitsForTheLockOfAnotherRun) {
  // Another run holds the file while it writes the formatted text; this
  // run reads only after it, and finds nothing to do.
  TempDir t;
  t.add("doc.md", kNeedsFormatting);
  const std::string doc = t / "doc.md";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(doc.c_str(), O_RDWR);
    ::flock(fd, LOCK_EX);
    ::write(ready[1], "x", 1);
    const timespec hold{0, 300 * 1000 * 1000};
    ::nanosleep(&hold, nullptr);
    ::ftruncate(fd, 0);
    ::pwrite(fd, kFormatted.data(), kFormatted.size(), 0);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::vector<FileResult> r = format_files({doc}, nullptr);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);
  EXPECT_EQ(test::read_file(doc), kFormatted);
}

}  // namespace
}  // namespace tidymark
