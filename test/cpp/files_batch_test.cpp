// check_files and format_files: results, read failures, and what a rewrite
// keeps (inode, links, permissions, owner) and what an unchanged file keeps
// (not even opened for writing).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>

#include "files/files.h"
#include "files/safe_write.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::ScopedCwd;
using test::TempDir;

// "Hello" needs formatting under any formatter (it lacks the final line
// feed); its formatted form is a fixed point.
const std::string kNeedsFormatting = "Hello";
// The expected text comes from the formatter itself, called with null options as the batch calls
// below mostly are. The tests thus check what happens to the file and do not depend on the exact
// output of the formatter.
std::string formatted(const std::string& s) {
  return format_file_content(s, nullptr);
}

// Follows symbolic links and so describes the target. The test that has to look at a link itself
// calls lstat instead.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Nanoseconds are compared as well, since a rewrite can easily fall in the same second as the
// creation of the file.
bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Records how `path` is closed after each open: "r" after reading, "w"
// after an open for writing, which shows even when nothing was written.
// Watching both keeps inotify from merging repeated events into one.
class OpenLog {
 public:
  // Recording starts here, so the tests build the log after their own setup has created the file;
  // otherwise the setup's opens would be counted too. The non-blocking descriptor lets events()
  // stop when the queue is empty instead of waiting for more.
  explicit OpenLog(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) {
      ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    }
  }
  ~OpenLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Drains the queue and returns the whole history: log_ is a member and keeps growing, so a
  // second call repeats the earlier letters. A run that reads the file once gives "r"; reading and
  // then rewriting through a second open gives "rw".
  std::string events() {
    // The kernel packs records into this buffer and they are read in place through a cast pointer,
    // hence the alignment.
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      // One read can return several records, so the inner loop walks up to the n bytes actually
      // filled.
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if (e->mask & IN_CLOSE_WRITE) log_ += "w";
        if (e->mask & IN_CLOSE_NOWRITE) log_ += "r";
        // A record is a fixed header followed by e->len bytes of name, so both parts must be
        // skipped to land on the next header.
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return log_;
  }

 private:
  int fd_;
  std::string log_;
};

TEST(CheckFiles, ReportsWithoutTouching) {
  TempDir t;
  t.add("d/raw.md", kNeedsFormatting);
  t.add("d/done.md", formatted(kNeedsFormatting));
  const struct stat before = stat_of(t / "d/raw.md");
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // Started after the last setup step that opens the file; the stat above does not open it.
  OpenLog opens(t / "d/raw.md");
  ASSERT_TRUE(opens.ok());
  const std::vector<FileResult> r = check_files({"d"}, nullptr);
  // Exactly one open, for reading. This is asked before read_file below opens the same path again,
  // which would add another "r".
  EXPECT_EQ(opens.events(), "r");
  ASSERT_EQ(r.size(), 2u);
  // The directory search lists names in byte order, so done.md comes before raw.md although it was
  // added second.
  EXPECT_EQ(r[0].path, "d/done.md");
  EXPECT_FALSE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);
  EXPECT_EQ(r[1].path, "d/raw.md");
  EXPECT_TRUE(r[1].changed);
  EXPECT_EQ(r[1].error, std::nullopt);
  EXPECT_EQ(test::read_file("d/raw.md"), kNeedsFormatting);
  EXPECT_TRUE(same_time(stat_of("d/raw.md").st_mtim, before.st_mtim));
}

TEST(FormatFiles, RewritesOnceAndIsStableAfterwards) {
  TempDir t;
  t.add("README.md", kNeedsFormatting);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  std::vector<FileResult> r = format_files({"README.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);
  EXPECT_EQ(test::read_file("README.md"), formatted(kNeedsFormatting));
  // The second run reads what the first one wrote. Since formatted text is a fixed point, nothing
  // is left to change.
  r = format_files({"README.md"}, nullptr);
  EXPECT_FALSE(r.at(0).changed);
  EXPECT_TRUE(check_files({"README.md"}, nullptr).at(0).changed == false);
}

TEST(FormatFiles, OptionsReachTheFormatter) {
  TempDir t;
  const std::string text = "1. a\n1. b\n";
  t.add("l.md", text);
  FileOptions o;
  o.ordered_list = "one";
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  const std::vector<FileResult> r = format_files({"l.md"}, &o);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(test::read_file("l.md"), format_file_content(text, &o));
  // Both the text and the flag are compared with a direct formatter call on the same options, so
  // the test holds whatever this option does to the list. It fails if the batch drops the options
  // on the way and they matter for this input.
  EXPECT_EQ(r[0].changed, format_file_content(text, &o) != text);
}

TEST(FormatFiles, UnchangedFileIsNotOpenedForWriting) {
  TempDir t;
  t.add("done.md", formatted(kNeedsFormatting));
  // An old modification time, and a clock tick between creation and the
  // run, so that any write would show in both times.
  const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};
  // Sets the access and modification times. The change time cannot be chosen this way: the kernel
  // sets it to the current time, which is why the pause below is needed.
  ASSERT_EQ(::utimensat(AT_FDCWD, (t / "done.md").c_str(), old_times, 0), 0);
  // 20 million nanoseconds, that is 20 ms.
  const timespec tick{0, 20 * 1000 * 1000};
  ::nanosleep(&tick, nullptr);
  // Taken after the pause, and before the log is started, so it is the state the run must leave
  // behind.
  const struct stat before = stat_of(t / "done.md");
  OpenLog opens(t / "done.md");
  ASSERT_TRUE(opens.ok());
  const std::vector<FileResult> r = format_files({t / "done.md"}, nullptr);
  EXPECT_EQ(opens.events(), "r");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);
  const struct stat after = stat_of(t / "done.md");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
  // The change time moves on any change to the inode, even when a writer puts the old modification
  // time back afterwards. Equality therefore also rules out a write hidden by restored times.
  EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
}

TEST(FormatFiles, FileListedTwiceIsRewrittenOnceAndReadTwice) {
  TempDir t;
  t.add("d/a.md", kNeedsFormatting);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  test::WriteCount writes("d/a.md");
  ASSERT_TRUE(writes.ok());
  // The same file is reached twice, once by name and once through the search of "d". The list is
  // not de-duplicated, so there are two results but a single rewrite.
  const std::vector<FileResult> r = format_files({"d/a.md", "d"}, nullptr);
  EXPECT_EQ(writes.count(), 1);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "d/a.md");
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(r[1].path, "d/a.md");
  EXPECT_FALSE(r[1].changed);  // it read what the first rewrite left
  EXPECT_EQ(test::read_file("d/a.md"), formatted(kNeedsFormatting));
}

TEST(FormatFiles, ReadFailuresAreReportedAndTheBatchGoesOn) {
  TempDir t;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Three ways to break UTF-8: a byte that can't occur in it, a two-byte form of "/" (0x2F) that
  // must be written as one byte, and a three-byte sequence cut after its second byte at the end of
  // the file.
  const Case invalid[] = {
      {"a.md", "ok\xFF\n"},
      {"b.md", "\xC0\xAF overlong\n"},
      {"c.md", "cut \xE2\x82"},
  };
  for (const Case& c : invalid) t.add(c.name, c.bytes);
  t.add("d.md", kNeedsFormatting);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  // check_files has to run first: format_files rewrites d.md, after which a check would report it
  // as unchanged. The third argument is spelled out because default arguments do not apply to
  // calls through a function pointer.
  for (auto* run : {&check_files, &format_files}) {
    const std::vector<FileResult> r = (*run)({"."}, nullptr, nullptr);
    ASSERT_EQ(r.size(), 4u);
    // The results are in name order, so indexes 0 to 2 are the invalid files and index 3 is d.md,
    // which shows that the batch went on after the failures.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(r[i].changed);
      EXPECT_EQ(r[i].error,
                "Failed to read: stream did not contain valid UTF-8");
    }
    EXPECT_TRUE(r[3].changed);
  }
  // By now format_files has run as well, so this shows that undecodable files keep their exact
  // bytes.
  for (const Case& c : invalid) EXPECT_EQ(test::read_file(c.name), c.bytes);
}

TEST(FormatFiles, UnreadableFileGivesOsError) {
  TempDir t;
  t.add("secret.md", kNeedsFormatting);
  // No access for group and others, so the file becomes unreadable once the child has given up its
  // identity. Root would read it regardless of the mode.
  ASSERT_EQ(::chmod((t / "secret.md").c_str(), 0600), 0);
  const std::string path = t / "secret.md";
  // Changing the user affects a whole process, so it happens in a child and the other tests keep
  // their rights. The lambda reports with a string, and an empty one means success.
  TIDYMARK_IN_CHILD([&]() -> std::string {
    if (std::string skip = test::drop_to_nobody(); !skip.empty()) {
      return skip;
    }
    const std::vector<FileResult> r = check_files({path}, nullptr);
    if (r.size() != 1) return "expected one result";
    // On Linux this gives "Failed to read: Permission denied (os error 13)"; building it from
    // EACCES avoids fixing the number and wording here.
    const std::string want =
        "Failed to read: " + std::string(strerror(EACCES)) + " (os error " +
        std::to_string(EACCES) + ")";
    if (r[0].changed || r[0].error != want) {
      return "got " + r[0].error.value_or("no error");
    }
    return "";
  });
}

TEST(FormatFiles, ByteOrderMarkAndLineEndingsReachTheFormatter) {
  TempDir t;
  // Starts with the three bytes of the UTF-8 byte order mark and mixes plain line feeds with one
  // CRLF. If the reader dropped the mark or converted line endings first, the formatter would get
  // a different input from the one passed to formatted(bom).
  const std::string bom = "\xEF\xBB\xBF---\ntitle: x\n---\nHello\r\n";
  t.add("bom.md", bom);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  const std::vector<FileResult> r = format_files({"bom.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(test::read_file("bom.md"), formatted(bom));
  EXPECT_EQ(r[0].changed, formatted(bom) != bom);
}

TEST(FormatFiles, RewriteKeepsInodeLinksModeAndOwner) {
  TempDir t;
  t.add("real/doc.md", kNeedsFormatting);
  const std::string doc = t / "real/doc.md";
  // Differs from the usual mode of a new file, so a replacement created with default permissions
  // would show up.
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  // Only root can give a file away; the owner check needs it.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(doc.c_str(), test::kNobodyUid, test::kNobodyGid), 0);
  }
  ASSERT_EQ(::link(doc.c_str(), (t / "hard.md").c_str()), 0);
  // A relative link target is resolved from the directory of the link, so this points to
  // real/doc.md inside the temporary tree.
  ASSERT_EQ(::symlink("real/doc.md", (t / "soft.md").c_str()), 0);
  const struct stat before = stat_of(doc);

  // The run goes through the symbolic link, so the write has to reach the target and leave the
  // link in place.
  const std::vector<FileResult> r = format_files({t / "soft.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(r[0].error, std::nullopt);

  const std::string want = formatted(kNeedsFormatting);
  EXPECT_EQ(test::read_file(doc), want);
  // Writing a new file and renaming it over the old name would leave the old text here, because
  // the hard link would still refer to the old inode.
  EXPECT_EQ(test::read_file(t / "hard.md"), want);
  struct stat link_st {};
  ASSERT_EQ(::lstat((t / "soft.md").c_str(), &link_st), 0);
  EXPECT_TRUE(S_ISLNK(link_st.st_mode));
  const struct stat after = stat_of(doc);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The two names are real/doc.md and hard.md; a symbolic link does not count.
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (as_root) {
    // Compared with the fixed id as well, so that the check is not satisfied by a file that
    // belonged to root both before and after.
    EXPECT_EQ(after.st_uid, test::kNobodyUid);
  }
  // No temporary or backup file may stay beside the document.
  EXPECT_EQ(test::list_dir(t / "real"), std::vector<std::string>{"doc.md"});
}

TEST(FormatFiles, ReadOnlyFileIsNeverWrittenEvenByRoot) {
  TempDir t;
  t.add("ro.md", kNeedsFormatting);
  // The kernel lets root write to such a file, so for root the refusal has to come from a check of
  // the mode bits and not from a failing open.
  ASSERT_EQ(::chmod((t / "ro.md").c_str(), 0444), 0);
  const std::string want_error =
      "Failed to write: " + std::string(strerror(EACCES)) + " (os error " +
      std::to_string(EACCES) + ")";
  const std::vector<FileResult> checked = check_files({t / "ro.md"}, nullptr);
  // Checking writes nothing, so the missing write permission is no error here and the file is
  // simply reported as needing a change.
  EXPECT_TRUE(checked.at(0).changed);
  EXPECT_EQ(checked.at(0).error, std::nullopt);
  const std::vector<FileResult> r = format_files({t / "ro.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  // The flag tells what was done, not what was needed: the rewrite failed, so it is false even
  // though the text is not formatted.
  EXPECT_FALSE(r[0].changed);
  EXPECT_EQ(r[0].error, want_error);
  EXPECT_EQ(test::read_file(t / "ro.md"), kNeedsFormatting);
  EXPECT_EQ(stat_of(t / "ro.md").st_mode & 07777, 0444u);
}

TEST(FormatFiles, NamesThatAreNotUtf8) {
  // A wildcard cannot match such a name, so a search reports it as an
  // error, with its bytes escaped, and leaves the file alone; named
  // directly it is formatted, and its result path shows U+FFFD for the bad
  // byte. A directory that "**" enters is searched whatever its name.
  TempDir t;
  t.add("d/caf\xE9.md", kNeedsFormatting);
  t.add("d/caf\xE9.txt", kNeedsFormatting);
  // The literal is split because a hex escape takes every hex digit that follows, and the "d" of
  // "dir" is one.
  t.add("d/\xFF" "dir/in.md", kNeedsFormatting);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  const std::string bad_name = "Failed to read: the name is not valid UTF-8: ";
  // Both lists are built before the loop body runs, check_files first. The two calls must agree on
  // paths and errors; the changed flag of the second entry is left out of the comparison.
  for (const std::vector<FileResult>& found :
       {check_files({"d"}, nullptr), format_files({"d"}, nullptr)}) {
    // caf\xE9.txt gives no entry: its name is just as invalid, but it does not look like Markdown.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, "d/caf\xEF\xBF\xBD.md");
    EXPECT_FALSE(found[0].changed);
    // The path shows a replacement character, while the message escapes the byte as the four
    // characters \xE9, so the real name can still be told from it.
    EXPECT_EQ(found[0].error, bad_name + "d/caf\\xE9.md");
    EXPECT_EQ(found[1].path, "d/\xEF\xBF\xBD" "dir/in.md");
    EXPECT_EQ(found[1].error, std::nullopt);
  }
  EXPECT_EQ(test::read_file("d/caf\xE9.md"), kNeedsFormatting);
  // Here "*" has to match the directory name itself, which it can't do for invalid UTF-8. The
  // error therefore names the directory, unlike the search above that entered it.
  const std::vector<FileResult> dirs = check_files({"d/*/in.md"}, nullptr);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0].error, bad_name + "d/\\xFFdir");

  const std::vector<FileResult> r = format_files({"d/caf\xE9.md"}, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, "d/caf\xEF\xBF\xBD.md");
  EXPECT_TRUE(r[0].changed);
  EXPECT_EQ(test::read_file("d/caf\xE9.md"), formatted(kNeedsFormatting));
}

TEST(FormatFiles, UnreadableDirectoryIsAnError) {
  TempDir t;
  t.add("d/a.md", formatted(kNeedsFormatting));
  t.add("d/secret/b.md", kNeedsFormatting);
  t.add("d/z.md", formatted(kNeedsFormatting));
  ASSERT_EQ(::chmod((t / "d/secret").c_str(), 0700), 0);
  const std::string dir = t / "d";
  TIDYMARK_IN_CHILD([&]() -> std::string {
    if (std::string skip = test::drop_to_nobody(); !skip.empty()) return skip;
    const std::vector<FileResult> r = check_files({dir}, nullptr);
    const std::string want = "Failed to read: " + std::string(strerror(EACCES)) +
                             " (os error " + std::to_string(EACCES) + ")";
    if (r.size() != 3) return std::to_string(r.size()) + " results";
    // The unreadable directory gets its own entry in name order, between a.md and z.md, with the
    // error text a file would get. The size check before it keeps these indexes valid.
    if (r[1].path != dir + "/secret" || r[1].error != want || r[1].changed) {
      return "secret: " + r[1].path + ": " + r[1].error.value_or("no error");
    }
    if (r[0].error || r[2].error) return "the readable files got an error";
    return "";
  });
}

TEST(FormatFiles, DirectoryNamedLikeMarkdownIsSearchedNotRead) {
  TempDir t;
  t.add("notes.md/inside.md", kNeedsFormatting);
  ScopedCwd cwd(t.path());
  ASSERT_TRUE(cwd.ok());
  for (const char* pattern : {"notes.md", "*.md", "**/*.md"}) {
    const std::vector<FileResult> r = check_files({pattern}, nullptr);
    const std::string want =
        std::string(pattern) == "*.md" ? "" : "notes.md/inside.md";
    ASSERT_EQ(r.size(), want.empty() ? 0u : 1u) << pattern;
    if (!want.empty()) {
      EXPECT_EQ(r[0].path, want) << pattern;
    }
  }
}

TEST(RewriteFile, NeverCreatesAFileThatWentMissing) {
  TempDir t;
  // One name is missing from an existing directory, the other has missing parents too. Both must
  // give the same answer, and neither the file nor its directories may appear.
  for (const char* name : {"gone.md", "no/such/dir.md"}) {
    EXPECT_EQ(rewrite_file(t / name, "old", "new\n"),
              std::string(kFileChanged))
        << name;
    EXPECT_EQ(test::read_file(t / name), "<missing>") << name;
  }
  EXPECT_TRUE(test::list_dir(t.path()).empty());
}

TEST(RewriteFile, ShrinksAndGrows) {
  TempDir t;
  const std::string long_text(10000, 'a');
  t.add("f.md", long_text);
  // The second argument is the text the file is expected to hold, so each call passes what the
  // previous one wrote. Going from 10000 bytes to 6 would leave a tail of "a" if the file were not
  // cut to the new length.
  EXPECT_EQ(rewrite_file(t / "f.md", long_text, "short\n"), std::nullopt);
  EXPECT_EQ(test::read_file(t / "f.md"), "short\n");
  EXPECT_EQ(rewrite_file(t / "f.md", "short\n", long_text), std::nullopt);
  EXPECT_EQ(test::read_file(t / "f.md"), long_text);
  EXPECT_EQ(test::list_dir(t.path()), std::vector<std::string>{"f.md"});
}

}  // namespace
}  // namespace tidymark
