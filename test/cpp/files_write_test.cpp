// Fault injection for rewrites: a full file system, a file-size limit, a
// read-only mount and a missing permission. After each failure the file must
// hold its original bytes (checked by hash), nothing may be left beside it,
// and the result must carry the system's message and number.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "files/files.h"
#include "files/safe_write.h"
#include "files_test_util.h"
#include "pipeline/pipeline.h"

namespace tidymark {
namespace {

using test::fnv1a;
using test::TempDir;
using Names = std::vector<std::string>;

// One tmpfs page: a file of exactly this size that grows needs a new page.
constexpr size_t kPage = 4096;
// Small enough to fill in a moment.
constexpr const char* kTinyTmpfsOptions = "size=64k";

std::string os_error(int code) {
  return std::string(strerror(code)) + " (os error " + std::to_string(code) +
         ")";
}

// Gives the child its own mount table, so mounts vanish with it and never
// reach the rest of the system.
bool enter_private_mounts(std::string* why) {
  if (::unshare(CLONE_NEWNS) != 0) {
    *why = std::string("cannot create a mount namespace: ") + strerror(errno);
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("cannot make mounts private: ") + strerror(errno);
    return false;
  }
  return true;
}

// Checks the state after a failed rewrite; returns "" or what is wrong.
std::string expect_intact(const std::string& dir, const std::string& path,
                          const std::string& original, const Names& names) {
  const std::string now = test::read_file(path);
  if (fnv1a(now) != fnv1a(original) || now.size() != original.size()) {
    return "file damaged: " + std::to_string(now.size()) + " bytes now";
  }
  if (test::list_dir(dir) != names) return "something was left beside it";
  return "";
}

std::string expect_error(const std::optional<std::string>& got,
                         const std::string& want) {
  if (got != want) return "error was '" + got.value_or("none") + "'";
  return "";
}

std::string expect_write_failure(const std::vector<FileResult>& r,
                                 const std::string& description) {
  if (r.size() != 1) return "expected one result";
  if (r[0].changed) return "reported changed";
  return expect_error(r[0].error, "Failed to write: " + description);
}

TEST(WriteFaults, NoSpaceLeftOnDevice) {
  TempDir t;
  ASSERT_EQ(::mkdir((t / "mnt").c_str(), 0755), 0);
  const std::string mnt = t / "mnt";
  TIDYMARK_IN_CHILD([&]() -> std::string {
    std::string why;
    if (!enter_private_mounts(&why)) return "SKIP: " + why;
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, kTinyTmpfsOptions) != 0) {
      return std::string("SKIP: cannot mount tmpfs: ") + strerror(errno);
    }
    const std::string doc = mnt + "/doc.md";
    // No final line feed, so formatting makes it one byte longer.
    const std::string original(kPage, 'a');
    if (!test::write_file(doc, original)) return "cannot write the file";
    const int filler =
        ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(kPage, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    const Names names = {"doc.md", "filler"};

    std::string bad = expect_error(
        rewrite_file(doc, original, original + "more\n"), os_error(ENOSPC));
    if (bad.empty()) bad = expect_intact(mnt, doc, original, names);
    if (!bad.empty()) return "rewrite_file: " + bad;

    if (format_file_content(original, nullptr).size() > original.size()) {
      bad =
          expect_write_failure(format_files({doc}, nullptr), os_error(ENOSPC));
      if (bad.empty()) bad = expect_intact(mnt, doc, original, names);
      if (!bad.empty()) return "format_files: " + bad;
    }

    // Overwriting in place needs no new space, so a rewrite that does not
    // grow still succeeds on the full file system.
    if (rewrite_file(doc, original, "short\n")) return "shrinking failed";
    if (test::read_file(doc) != "short\n") return "shrinking wrote wrong bytes";
    return "";
  });
}

TEST(WriteFaults, FileTooLarge) {
  TempDir t;
  const std::string doc = t / "doc.md";
  // Different bytes, so a write that got halfway and was not undone shows;
  // whole pages, so the space reserved for the longer text is a block of its
  // own that must be given back.
  const std::string original(kPage, 'a');
  const std::string bigger(2 * kPage, 'b');
  ASSERT_TRUE(test::write_file(doc, original));
  const std::string dir = t.path();
  struct stat before {};
  ASSERT_EQ(::stat(doc.c_str(), &before), 0);
  TIDYMARK_IN_CHILD([&]() -> std::string {
    // The library installs no signal handlers; a caller that sets a size
    // limit ignores SIGXFSZ and gets EFBIG instead.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{original.size(), original.size()};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return "setrlimit failed";
    std::string bad =
        expect_error(rewrite_file(doc, original, bigger), os_error(EFBIG));
    if (bad.empty()) bad = expect_intact(dir, doc, original, {"doc.md"});
    if (!bad.empty()) return "rewrite_file: " + bad;
    struct stat after {};
    if (::stat(doc.c_str(), &after) != 0 ||
        after.st_blocks != before.st_blocks) {
      return "reserved blocks were not given back: " +
             std::to_string(before.st_blocks) + " -> " +
             std::to_string(after.st_blocks);
    }
    if (format_file_content(original, nullptr).size() > original.size()) {
      bad = expect_write_failure(format_files({doc}, nullptr), os_error(EFBIG));
      if (bad.empty()) bad = expect_intact(dir, doc, original, {"doc.md"});
      if (!bad.empty()) return "format_files: " + bad;
    }
    return "";
  });
  EXPECT_EQ(fnv1a(test::read_file(doc)), fnv1a(original));
}

TEST(WriteFaults, ReadOnlyFileSystem) {
  TempDir t;
  t.add("ro/doc.md", "Hello");
  const std::string dir = t / "ro";
  const std::string doc = t / "ro/doc.md";
  TIDYMARK_IN_CHILD([&]() -> std::string {
    std::string why;
    if (!enter_private_mounts(&why)) return "SKIP: " + why;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                nullptr) != 0) {
      return std::string("SKIP: cannot bind-mount read-only: ") +
             strerror(errno);
    }
    const std::vector<FileResult> checked = check_files({doc}, nullptr);
    if (checked.size() != 1 || !checked[0].changed || checked[0].error) {
      return "check_files should still read the file";
    }
    std::string bad =
        expect_write_failure(format_files({doc}, nullptr), os_error(EROFS));
    if (bad.empty()) bad = expect_intact(dir, doc, "Hello", {"doc.md"});
    return bad;
  });
  EXPECT_EQ(test::read_file(doc), "Hello");
}

TEST(WriteFaults, PermissionDenied) {
  TempDir t;
  t.add("d/theirs.md", "Hello");
  t.add("d/shared.md", "Hello");
  // Writable by everyone, in a directory the user may not write: an
  // in-place rewrite needs no directory permission.
  ASSERT_EQ(::chmod((t / "d/shared.md").c_str(), 0666), 0);
  const std::string dir = t / "d";
  TIDYMARK_IN_CHILD([&]() -> std::string {
    if (std::string skip = test::drop_to_nobody(); !skip.empty()) {
      return skip;
    }
    const std::string theirs = dir + "/theirs.md";
    std::string bad =
        expect_write_failure(format_files({theirs}, nullptr), os_error(EACCES));
    if (bad.empty()) {
      bad = expect_intact(dir, theirs, "Hello", {"shared.md", "theirs.md"});
    }
    if (!bad.empty()) return bad;
    const std::vector<FileResult> r =
        format_files({dir + "/shared.md"}, nullptr);
    if (r.size() != 1 || !r[0].changed || r[0].error) {
      return "shared file: " + r.at(0).error.value_or("not rewritten");
    }
    return "";
  });
  EXPECT_EQ(test::read_file(t / "d/theirs.md"), "Hello");
  EXPECT_EQ(test::read_file(t / "d/shared.md"),
            format_file_content("Hello", nullptr));
}

}  // namespace
}  // namespace tidymark
