// Reading and rewriting files so that a file is never damaged: by a failed
// write, a killed process, a crash of the machine, another run formatting
// the same file, or an edit made while the file was being formatted.
//
// A rewrite puts the new text into a hidden temporary file beside the file
// (".NAME.tidymark-tmp"), flushes it to disk and renames it over the file,
// so that the path always holds the whole old or the whole new text. Where a
// rename would change what the file is (it has several hard links, its owner
// or extended attributes cannot be given to a new file, its directory may not
// be written), the file is rewritten in place instead, with the old bytes put
// back when a step fails. Every read and rewrite holds an advisory lock on
// the file (flock), so two runs never interleave on one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidymark {

/// Names the failure when a file is no longer the one that was read.
inline constexpr std::string_view kFileChanged =
    "the file changed while it was being formatted";

/// Names the suffix of the temporary file a rewrite writes beside a file,
/// whose name is "." + the file's name + this suffix.
inline constexpr std::string_view kTempSuffix = ".tidymark-tmp";

/// Identifies the version of a file that a read saw: which file it is, its
/// size, and its modification and change times.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  int64_t ctime_sec = 0;
  int64_t ctime_nsec = 0;
  /// False when the platform could not tell; the file is then compared by
  /// content.
  bool known = false;
  /// Returns whether both stamps are known and equal.
  bool same_as(const FileStamp& other) const {
    return known && other.known && device == other.device &&
           inode == other.inode && size == other.size &&
           mtime_sec == other.mtime_sec && mtime_nsec == other.mtime_nsec &&
           ctime_sec == other.ctime_sec && ctime_nsec == other.ctime_nsec;
  }
};

/// Reads the whole regular file at `path` under a shared lock and notes its
/// stamp; with `tidy` set, also removes the temporary file a killed run
/// left beside it. A `link_free` path (absolute, resolved by a search) is
/// opened without passing through any symbolic link. Returns 0 or an error
/// number.
int read_file_locked(const std::string& path, bool link_free,
                     std::string* bytes, FileStamp* stamp, bool tidy);

/// Names how FileWriter::rewrite ended.
enum class RewriteStatus {
  /// Rewritten, or waiting in the writer for `flush` to finish it.
  Done,
  /// The file holds the replacement already (another run formatted it
  /// meanwhile); nothing was written.
  AlreadyFormatted,
  /// Not written; the description is in `*error`.
  Failed,
  /// Another process holds the lock and the caller asked not to wait.
  Busy,
};

/// Rewrites the files of one batch. Rewrites by rename wait in the writer
/// (each holding its file's lock) until `flush`, which flushes all their new
/// texts to disk at once and then renames each over its file.
class FileWriter {
 public:
  FileWriter();
  /// Abandons rewrites that were not flushed: their files stay as they were.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  /// Rewrites `path` (opened as read_file_locked opens it), read as
  /// `original` with `stamp`, to `replacement`.
  /// If the file changed since, it is read again under the lock: the same
  /// text goes on, the replacement itself gives AlreadyFormatted, anything
  /// else fails with kFileChanged. `tag` names the rewrite in what `flush`
  /// returns.
  RewriteStatus rewrite(size_t tag, const std::string& path, bool link_free,
                        std::string_view original, const FileStamp& stamp,
                        std::string_view replacement, bool may_wait,
                        std::string* error);
  /// Returns how many rewrites wait for `flush`.
  size_t pending() const;
  /// Finishes the waiting rewrites; returns the tag and failure description
  /// of each that failed (its file is left as it was).
  std::vector<std::pair<size_t, std::string>> flush();

  /// Runs, in tests, just before a file is replaced (renamed over or written
  /// in place), with the file's path.
  static void set_test_hook(std::function<void(const std::string&)> hook);

 private:
  struct Pending;
  std::vector<Pending> pending_;
};

/// Replaces the content of the file at `path` (read as `original`) with
/// `replacement` at once; returns the failure description, or nothing on
/// success.
std::optional<std::string> rewrite_file(const std::string& path,
                                        std::string_view original,
                                        std::string_view replacement);

}  // namespace tidymark
