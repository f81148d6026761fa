// Reads and rewrites on POSIX systems: the locked read, the rewrite through
// a hidden temporary file renamed over the file, the in-place rewrite with
// its rollback where a rename would change what the file is, and the flush
// that makes the new texts durable before any rename.
#ifndef _WIN32

#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "files/platform.h"
#include "files/posix_io.h"
#include "files/safe_write.h"

namespace tidymark {

namespace {

using fsys::Fd;

// O_NONBLOCK keeps an open from hanging on a FIFO that slipped in after
// discovery; it has no effect on regular files.
constexpr int kLockFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kInPlaceFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// O_EXCL: the temporary file is always new, never something put in its place.
constexpr int kTempFlags =
    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
// Nobody else may open the temporary file before it has the file's mode.
constexpr mode_t kTempMode = 0600;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kModeBits = 07777;

// Another run holds a file's lock while it formats and writes that file and
// until its batch's next flush; this is far longer than that takes even for
// a file of hundreds of megabytes, and short enough that a lock held for
// good by some other program fails the file rather than hanging the call.
constexpr auto kLockWaitLimit = std::chrono::seconds(30);
// Waiting for a lock polls (flock cannot time out), first briefly, then at
// most this often.
constexpr auto kLockPollFirst = std::chrono::microseconds(200);
constexpr auto kLockPollMax = std::chrono::milliseconds(20);
// A file renamed over while a run waited for its lock is opened again; a
// path that changes this often in a row is not waited for any longer.
constexpr int kMaxReopens = 16;
// Symbolic links followed to find the directory a file really lies in;
// Linux itself gives up after 40.
constexpr int kMaxLinkHops = 40;

std::function<void(const std::string&)>& test_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void run_test_hook(const std::string& path) {
  if (test_hook()) test_hook()(path);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
#ifdef __APPLE__
  s.mtime_sec = st.st_mtimespec.tv_sec;
  s.mtime_nsec = st.st_mtimespec.tv_nsec;
  s.ctime_sec = st.st_ctimespec.tv_sec;
  s.ctime_nsec = st.st_ctimespec.tv_nsec;
#else
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
#endif
  s.known = true;
  return s;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string describe(int code) {
  if (code == -1) return "failed to write whole buffer";
  return fsys::describe_os_error(code);
}

// Takes the lock `op` (LOCK_SH or LOCK_EX) on `fd`. Returns 0, or
// EWOULDBLOCK when another holds it and `may_wait` is false or the wait
// limit passed. Where the file system has no flock (some network file
// systems) the file is handled unlocked, as before locks existed.
int lock(int fd, int op, bool may_wait) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
  std::chrono::microseconds delay = kLockPollFirst;
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return 0;
    if (!may_wait || std::chrono::steady_clock::now() >= deadline) {
      return EWOULDBLOCK;
    }
    std::this_thread::sleep_for(delay);
    delay = std::min<std::chrono::microseconds>(delay * 2, kLockPollMax);
  }
}

// Opens `path`; a link-free path (one a search resolved) without passing
// through any symbolic link.
int open_path(const std::string& path, int flags, bool link_free) {
  return link_free ? fsys::open_without_links(path, flags)
                   : fsys::open_long(AT_FDCWD, path, flags);
}

// Stores what `path` leads to now, opened as open_path opens it.
int stat_path(const std::string& path, bool link_free, struct stat* st) {
  if (link_free) {
    const int raw = fsys::open_without_links(path, kLockFlags);
    if (raw < 0) return errno;
    const Fd fd(raw, true);
    return ::fstat(fd.get(), st) == 0 ? 0 : errno;
  }
  Fd parent;
  std::string name;
  if (!fsys::resolve_parent(AT_FDCWD, path, &parent, &name) ||
      ::fstatat(parent.get(), name.c_str(), st, 0) != 0) {
    return errno;
  }
  return 0;
}

// Opens the regular file at `path` (see open_path) and locks it. A run
// that replaced the file while this one waited has locked the old file, so
// the lock counts only once the path still leads to the file it is on.
int open_locked(const std::string& path, bool link_free, int flags, int op,
                bool may_wait, Fd* out, struct stat* st) {
  for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
    const int raw = open_path(path, flags, link_free);
    if (raw < 0) return errno;
    Fd fd(raw, true);
    if (::fstat(fd.get(), st) != 0) return errno;
    // Only regular files are read: a FIFO, socket or device would block or
    // never end.
    if (S_ISDIR(st->st_mode)) return EISDIR;
    if (!S_ISREG(st->st_mode)) return EINVAL;
    if (const int err = lock(fd.get(), op, may_wait)) return err;
    if (::fstat(fd.get(), st) != 0) return errno;
    struct stat now;
    if (const int err = stat_path(path, link_free, &now)) return err;
    if (same_file(*st, now)) {
      *out = std::move(fd);
      return 0;
    }
  }
  return EWOULDBLOCK;
}

// Splits a path at its last "/" into the directory part ("" when there is
// none, "/" for the root) and the name.
void split_last(const std::string& path, std::string* dir, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = path;
    return;
  }
  dir->assign(path, 0, slash == 0 ? 1 : slash);
  name->assign(path, slash + 1, std::string::npos);
}

std::string temp_name_for(const std::string& name) {
  return "." + name + std::string(kTempSuffix);
}

// Finds the directory and name of what `path` finally leads to, following
// symbolic links, so that the temporary file goes beside the real file and
// the rename replaces it, not the link.
bool resolve_target(const std::string& path, Fd* dir, std::string* name) {
  Fd base;
  std::string rest;
  if (!fsys::resolve_parent(AT_FDCWD, path, &base, &rest)) return false;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::string dir_part, last;
    split_last(rest, &dir_part, &last);
    if (last.empty() || last == "." || last == "..") return false;
    Fd here;
    if (!dir_part.empty()) {
      here = fsys::open_dir_pieces(base.get(), dir_part);
      if (here.get() == -1) return false;
    }
    const int at = dir_part.empty() ? base.get() : here.get();
    struct stat ls;
    if (::fstatat(at, last.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    if (!S_ISLNK(ls.st_mode)) {
      *dir = dir_part.empty() ? std::move(base) : std::move(here);
      *name = std::move(last);
      return true;
    }
    std::string target(fsys::kPathMax, '\0');
    const ssize_t n =
        ::readlinkat(at, last.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    if (target.front() == '/') {
      base = Fd(AT_FDCWD, false);
    } else if (!dir_part.empty()) {
      base = std::move(here);
    }
    rest = std::move(target);
  }
  return false;
}

// Writes all of `data` at `offset`. Returns 0, an error number, or -1 when
// the system wrote nothing at all. `*done` counts the bytes written.
int write_all(int fd, std::string_view data, off_t offset, size_t* done) {
  *done = 0;
  while (*done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + *done, data.size() - *done,
                               offset + static_cast<off_t>(*done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int sync_data(int fd) {
  for (;;) {
#if defined(__APPLE__)
    if (::fsync(fd) == 0) return 0;
#else
    if (::fdatasync(fd) == 0) return 0;
#endif
    if (errno != EINTR) return errno;
  }
}

// Gives the temporary file the extended attributes of the file (on Linux
// the ACLs are among them) and drops any it got from its directory that the
// file does not have. Returns false when that cannot be done; the file is
// then rewritten in place, which keeps them all.
bool copy_xattrs(int from, int to) {
#if defined(__linux__)
  const auto list = [](int fd, std::vector<std::string>* names) {
    names->clear();
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::string buffer(static_cast<size_t>(size), '\0');
    const ssize_t got =
        size == 0 ? 0 : ::flistxattr(fd, buffer.data(), buffer.size());
    if (got < 0) return false;
    for (size_t i = 0; i < static_cast<size_t>(got);) {
      const size_t end = buffer.find('\0', i);
      if (end == std::string::npos) return false;
      names->push_back(buffer.substr(i, end - i));
      i = end + 1;
    }
    return true;
  };
  std::vector<std::string> wanted, present;
  if (!list(from, &wanted) || !list(to, &present)) return false;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return false;
    }
  }
  for (const std::string& name : wanted) {
    const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got =
        size == 0 ? 0 : ::fgetxattr(from, name.c_str(), value.data(), size);
    if (got != size ||
        ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
#elif defined(__APPLE__)
  (void)to;
  // Not copied here: a file that has any is rewritten in place.
  return ::flistxattr(from, nullptr, 0, 0) == 0;
#else
  (void)from;
  (void)to;
  return true;
#endif
}

// Space the file will need beyond its current size is claimed before the
// first byte is overwritten, so a full disk or quota fails while the file is
// still intact. File systems without fallocate skip this step and rely on
// the restore.
int reserve_space(int fd, off_t from, off_t length) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, length) == 0) return 0;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return errno;
#else
  (void)fd;
  (void)from;
  (void)length;
#endif
  return 0;
}

// Puts back the `overwritten` leading bytes and the size the file had. The
// truncate runs even when the size did not change: it also gives back
// blocks reserved beyond the end of the file.
void restore(int fd, std::string_view original, size_t overwritten,
             off_t old_size) {
  size_t done = 0;
  write_all(fd, original.substr(0, std::min(overwritten, original.size())), 0,
            &done);
  while (::ftruncate(fd, old_size) != 0 && errno == EINTR) {
  }
}

// Rewrites the file in place; `locked` is what the locked descriptor saw.
std::optional<std::string> rewrite_in_place(const std::string& path,
                                            const struct stat& locked,
                                            std::string_view original,
                                            std::string_view replacement) {
  const int raw = fsys::open_long(AT_FDCWD, path, kInPlaceFlags);
  if (raw < 0) return describe(errno);
  Fd fd(raw, true);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return describe(errno);
  run_test_hook(path);
  if (::fstat(fd.get(), &st) != 0) return describe(errno);
  if (!same_file(st, locked) || !stamp_of(st).same_as(stamp_of(locked))) {
    return std::string(kFileChanged);
  }

  const off_t old_size = st.st_size;
  const off_t new_size = static_cast<off_t>(replacement.size());
  int err = 0;
  if (new_size > old_size) {
    err = reserve_space(fd.get(), old_size, new_size - old_size);
  }
  size_t written = 0;
  if (err == 0) err = write_all(fd.get(), replacement, 0, &written);
  if (err == 0 && old_size > new_size) {
    while (::ftruncate(fd.get(), new_size) != 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  if (err != 0) {
    restore(fd.get(), original, written, old_size);
    return describe(err);
  }
  // Some file systems (NFS) report a failed write only when the file is
  // closed; then the old content goes back through a new descriptor.
  if (::close(fd.release()) != 0 && errno != EINTR) {
    err = errno;
    const int again = fsys::open_long(AT_FDCWD, path, kInPlaceFlags);
    if (again >= 0) {
      restore(again, original, replacement.size(), old_size);
      ::close(again);
    }
    return describe(err);
  }
  return std::nullopt;
}

// Removes the temporary file that a run killed while rewriting `path` left
// beside it. Called with the file's lock held, so no live run is using it.
void remove_leftover_beside(const std::string& path) {
  Fd parent;
  std::string rel;
  if (!fsys::resolve_parent(AT_FDCWD, path, &parent, &rel)) return;
  std::string dir, name;
  split_last(rel, &dir, &name);
  if (name.empty() || name == "." || name == "..") return;
  std::string temp = temp_name_for(name);
  if (!dir.empty()) temp = dir + (dir == "/" ? "" : "/") + temp;
  ::unlinkat(parent.get(), temp.c_str(), 0);
}

}  // namespace

int read_file_locked(const std::string& path, bool link_free,
                     std::string* bytes, FileStamp* stamp, bool tidy) {
  bytes->clear();
  *stamp = FileStamp();
  Fd fd;
  struct stat st;
  if (const int err =
          open_locked(path, link_free, kLockFlags, LOCK_SH, true, &fd, &st)) {
    return err;
  }
  *stamp = stamp_of(st);
  if (tidy) remove_leftover_beside(path);
  return fsys::read_all(fd.get(), static_cast<size_t>(st.st_size), bytes);
}

// A rewrite by rename waiting for the flush: the file stays locked, the new
// text is in the temporary file.
struct FileWriter::Pending {
  size_t tag = 0;
  std::string path;
  Fd lock;
  struct stat seen {};
  Fd dir;
  std::string name;
  std::string temp;
};

namespace {

// Flushes the temporary file `temp` in `dir` to disk, opened anew: the writer
// keeps only the file's lock and its directory open while a rewrite waits.
int sync_temp(int dir, const std::string& temp) {
  const int raw =
      ::openat(dir, temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) return errno;
  const Fd fd(raw, true);
  return sync_data(fd.get());
}

}  // namespace

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() {
  for (Pending& p : pending_) ::unlinkat(p.dir.get(), p.temp.c_str(), 0);
}

size_t FileWriter::pending() const { return pending_.size(); }

void FileWriter::set_test_hook(std::function<void(const std::string&)> hook) {
  test_hook() = std::move(hook);
}

RewriteStatus FileWriter::rewrite(size_t tag, const std::string& path,
                                  bool link_free, std::string_view original,
                                  const FileStamp& stamp,
                                  std::string_view replacement, bool may_wait,
                                  std::string* error) {
  const auto fail = [error](std::string description) {
    *error = std::move(description);
    return RewriteStatus::Failed;
  };
  Fd fd;
  struct stat st;
  const int err =
      open_locked(path, link_free, kLockFlags, LOCK_EX, may_wait, &fd, &st);
  if (err == EWOULDBLOCK && !may_wait) return RewriteStatus::Busy;
  // A file that is gone is not created again: whoever removed or renamed
  // it meant that.
  if (err == ENOENT) return fail(std::string(kFileChanged));
  if (err != 0) return fail(describe(err));

  if (!stamp.same_as(stamp_of(st))) {
    // Changed since it was read (or read without a stamp): what counts is
    // the text the file holds now, under the lock.
    std::string now;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail(describe(errno));
    if (const int read_err =
            fsys::read_all(fd.get(), static_cast<size_t>(st.st_size), &now)) {
      return fail(describe(read_err));
    }
    if (now != original) {
      // Exactly what this run would write: another run with the same
      // options formatted it meanwhile.
      if (now == replacement) return RewriteStatus::AlreadyFormatted;
      return fail(std::string(kFileChanged));
    }
  }
  // Honour a read-only file even where the system would let us write it
  // (as root): nobody meant it to change.
  if ((st.st_mode & kAnyWriteBit) == 0) return fail(describe(EACCES));
  // Whether the file may be written, as an open for writing would judge it
  // (permissions, a read-only mount, an immutable file), although a rename
  // needs only the directory.
  {
    Fd parent;
    std::string name;
    if (!fsys::resolve_parent(AT_FDCWD, path, &parent, &name) ||
        ::faccessat(parent.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
      return fail(describe(errno));
    }
  }

  // A file with other hard links must stay the same file, or the other
  // names would keep the old text.
  if (st.st_nlink == 1) {
    Pending p;
    struct stat at;
    if (resolve_target(path, &p.dir, &p.name) &&
        ::fstatat(p.dir.get(), p.name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(at.st_mode) && same_file(at, st)) {
      p.temp = temp_name_for(p.name);
      int t = ::openat(p.dir.get(), p.temp.c_str(), kTempFlags, kTempMode);
      if (t < 0 && errno == EEXIST) {
        // Left by a run that was killed: this run holds the file's lock.
        ::unlinkat(p.dir.get(), p.temp.c_str(), 0);
        t = ::openat(p.dir.get(), p.temp.c_str(), kTempFlags, kTempMode);
      }
      if (t >= 0) {
        Fd temp_fd(t, true);
        struct stat ts;
        size_t done = 0;
        // The owner goes first: changing it clears the set-user-ID and
        // set-group-ID bits that the mode then puts back.
        const bool ok = ::fstat(t, &ts) == 0 &&
                        ((ts.st_uid == st.st_uid && ts.st_gid == st.st_gid) ||
                         ::fchown(t, st.st_uid, st.st_gid) == 0) &&
                        ::fchmod(t, st.st_mode & kModeBits) == 0 &&
                        copy_xattrs(fd.get(), t) &&
                        write_all(t, replacement, 0, &done) == 0 &&
                        // Some file systems (NFS) report a failed write only
                        // when the file is closed.
                        (::close(temp_fd.release()) == 0 || errno == EINTR);
        if (ok) {
          p.tag = tag;
          p.path = path;
          p.lock = std::move(fd);
          p.seen = st;
          pending_.push_back(std::move(p));
          return RewriteStatus::Done;
        }
        // Whatever failed (an owner that cannot be kept, a full disk, a
        // size limit), the in-place rewrite below either works or reports
        // the failure with the file intact.
        temp_fd.reset();
        ::unlinkat(p.dir.get(), p.temp.c_str(), 0);
      }
    }
  }
  if (std::optional<std::string> failure =
          rewrite_in_place(path, st, original, replacement)) {
    return fail(std::move(*failure));
  }
  return RewriteStatus::Done;
}

std::vector<std::pair<size_t, std::string>> FileWriter::flush() {
  std::vector<std::pair<size_t, std::string>> failed;
  if (pending_.empty()) return failed;
  // The new texts reach the disk before any rename, so that a crash of the
  // machine leaves each file whole, old or new, and never empty. One file
  // is flushed by itself; for more, one flush of each file system costs
  // about as much as one file's.
  std::vector<int> errors(pending_.size(), 0);
#if defined(__linux__)
  if (pending_.size() > 1) {
    std::vector<dev_t> synced;
    bool all_ok = true;
    for (const Pending& p : pending_) {
      if (std::find(synced.begin(), synced.end(), p.seen.st_dev) !=
          synced.end()) {
        continue;
      }
      synced.push_back(p.seen.st_dev);
      if (::syncfs(p.lock.get()) != 0) all_ok = false;
    }
    // A failed flush of the file system is told apart file by file.
    if (!all_ok) {
      for (size_t i = 0; i < pending_.size(); ++i) {
        errors[i] = sync_temp(pending_[i].dir.get(), pending_[i].temp);
      }
    }
  } else {
    errors[0] = sync_temp(pending_[0].dir.get(), pending_[0].temp);
  }
#else
  for (size_t i = 0; i < pending_.size(); ++i) {
    errors[i] = sync_temp(pending_[i].dir.get(), pending_[i].temp);
  }
#endif
  for (size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    const int err = errors[i];
    std::string failure;
    if (err != 0) {
      failure = describe(err);
    } else {
      run_test_hook(p.path);
      // Just before the rename: the file is still the one that was read,
      // unchanged, and still under its name.
      struct stat now, at;
      if (::fstat(p.lock.get(), &now) != 0 ||
          !stamp_of(now).same_as(stamp_of(p.seen)) ||
          ::fstatat(p.dir.get(), p.name.c_str(), &at, AT_SYMLINK_NOFOLLOW) !=
              0 ||
          !same_file(at, p.seen)) {
        failure = std::string(kFileChanged);
      } else if (::renameat(p.dir.get(), p.temp.c_str(), p.dir.get(),
                            p.name.c_str()) != 0) {
        failure = describe(errno);
      }
    }
    if (!failure.empty()) {
      ::unlinkat(p.dir.get(), p.temp.c_str(), 0);
      failed.emplace_back(p.tag, std::move(failure));
    }
    p.lock.reset();
  }
  pending_.clear();
  return failed;
}

std::optional<std::string> rewrite_file(const std::string& path,
                                        std::string_view original,
                                        std::string_view replacement) {
  FileWriter writer;
  std::string error;
  switch (writer.rewrite(0, path, false, original, FileStamp(), replacement,
                         true, &error)) {
    case RewriteStatus::Done: {
      std::vector<std::pair<size_t, std::string>> failed = writer.flush();
      if (!failed.empty()) return std::move(failed.front().second);
      return std::nullopt;
    }
    case RewriteStatus::AlreadyFormatted:
      return std::nullopt;
    case RewriteStatus::Failed:
      return error;
    case RewriteStatus::Busy:
      return describe(EWOULDBLOCK);
  }
  return error;
}

}  // namespace tidymark

#endif  // _WIN32
