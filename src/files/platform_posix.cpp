// POSIX side of the file-system layer: descriptors, *at calls for paths
// longer than PATH_MAX, directory listings and whole-file reads. The
// rewrite is in replace_posix.cpp.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#ifdef __APPLE__
#include <sys/param.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/platform.h"
#include "files/posix_io.h"

namespace tidymark {
namespace fsys {

namespace {

// O_NONBLOCK keeps an open from hanging on a FIFO that slipped in after
// discovery; it has no effect on regular files.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

// Opens the directory part `dir` relative to `base`, in pieces shorter than
// PATH_MAX. Returns an invalid Fd with errno set on failure.
Fd open_dir_pieces(int base, std::string_view dir) {
  Fd cur(base, false);
  while (!dir.empty()) {
    std::string_view head = dir;
    std::string_view rest;
    if (dir.size() >= kPathMax) {
      const size_t cut = dir.rfind('/', kPathMax - 1);
      if (cut == std::string_view::npos) {
        errno = ENAMETOOLONG;
        return Fd();
      }
      head = dir.substr(0, cut == 0 ? 1 : cut);
      rest = dir.substr(cut + 1);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    const std::string piece(head);
    const int next = ::openat(cur.get(), piece.c_str(), kLookupFlags);
    if (next < 0) return Fd();
    cur = Fd(next, true);
    dir = rest;
  }
  return cur;
}

// Splits `path` into a directory to operate in and the final name. Short
// paths stay whole, relative to `base`.
bool resolve_parent(int base, std::string_view path, Fd* parent,
                    std::string* name) {
  if (has_nul(path)) {
    errno = EINVAL;
    return false;
  }
  if (path.size() < kPathMax) {
    *parent = Fd(base, false);
    name->assign(path);
    return true;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::string_view last = path.substr(slash + 1);
  const std::string_view dir = path.substr(0, slash == 0 ? 1 : slash);
  *parent = open_dir_pieces(base, dir);
  if (parent->get() < 0) return false;
  name->assign(last.empty() ? std::string_view(".") : last);
  return true;
}

int open_long(int base, std::string_view path, int flags, mode_t mode) {
  Fd parent;
  std::string name;
  if (!resolve_parent(base, path, &parent, &name)) return -1;
  return ::openat(parent.get(), name.c_str(), flags, mode);
}

int open_without_links(const std::string& path, int flags) {
  if (has_nul(path) || path.empty() || path.front() != '/') {
    errno = EINVAL;
    return -1;
  }
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  // One call where the kernel has openat2 (Linux 5.6); a sandbox that
  // refuses it, and a path past PATH_MAX, take the walk below.
  if (path.size() < kPathMax) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd =
        ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
  }
#elif defined(O_NOFOLLOW_ANY)
  if (path.size() < kPathMax) {
    return ::open(path.c_str(), flags | O_NOFOLLOW_ANY | O_CLOEXEC);
  }
#endif
  // Component by component from the root, none of them followed if it is
  // a link.
  Fd cur(::open("/", kLookupFlags), true);
  if (cur.get() < 0) return -1;
  size_t i = 1;
  for (;;) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(i, end - i);
    size_t next = end;
    while (next < path.size() && path[next] == '/') ++next;
    if (next >= path.size()) {
      // The last component: what is opened.
      if (part.empty()) {
        errno = EISDIR;
        return -1;
      }
      return ::openat(cur.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    }
    const int fd = ::openat(cur.get(), part.c_str(), kLookupFlags | O_NOFOLLOW);
    if (fd < 0) return -1;
    cur = Fd(fd, true);
    i = next;
  }
}

namespace {

EntryKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

EntryKind stat_kind(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, 0) != 0) return EntryKind::Missing;
  return kind_of(st);
}

// Opens whatever a name leads to without reading it: O_PATH needs no
// permission and has no side effects; elsewhere a FIFO must not block the
// open and a terminal must not become the controlling one.
#ifdef O_PATH
constexpr int kResolveFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kResolveFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
#endif

// Stores the absolute path, free of symbolic links, of what `fd` is open
// on. The system says which path it opened (Linux through /proc, macOS
// through F_GETPATH); elsewhere `shown`, the path it was opened by, is
// resolved. Either way the answer must still lead to the very file open on
// `fd`: a path that was deleted or replaced since gives no answer.
bool real_path_of(int fd, const std::string& shown, std::string* out) {
  struct stat want;
  if (::fstat(fd, &want) != 0) return false;
  std::string candidate;
#if defined(__linux__)
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(kPathMax, '\0');
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
    candidate.assign(buffer.data(), static_cast<size_t>(n));
  }
#elif defined(F_GETPATH)
  std::string buffer(static_cast<size_t>(MAXPATHLEN), '\0');
  if (::fcntl(fd, F_GETPATH, buffer.data()) == 0) {
    candidate.assign(buffer.c_str());
  }
#endif
  if (candidate.empty() || candidate.front() != '/') {
    candidate.clear();
    const std::string path = shown.empty() ? std::string(".") : shown;
    if (path.size() < kPathMax && !has_nul(path)) {
      if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        candidate = resolved;
        std::free(resolved);
      }
    }
  }
  if (candidate.empty() || candidate.front() != '/') return false;
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0 || st.st_dev != want.st_dev ||
      st.st_ino != want.st_ino) {
    return false;
  }
  *out = std::move(candidate);
  return true;
}

// glibc's strerror_r returns the message; the XSI one fills the buffer.
[[maybe_unused]] const char* message_of(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* message_of(const char* result, const char*) {
  return result;
}

}  // namespace

DirHandle::~DirHandle() { close(); }

DirHandle::DirHandle(DirHandle&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool DirHandle::is_open() const { return fd_ >= 0; }

void DirHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool open_directory(const DirHandle* base,
                    const std::vector<std::string_view>& names,
                    DirHandle* out) {
  std::string rel;
  for (std::string_view name : names) {
    if (!rel.empty() && rel.back() != '/') rel.push_back('/');
    rel.append(name);
  }
  if (rel.empty()) rel = ".";
  const int base_fd = base != nullptr ? base->fd_ : AT_FDCWD;
  int fd = open_long(base_fd, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not listed still serves for
  // looking names up in it.
  if (fd < 0 && errno == EACCES) fd = open_long(base_fd, rel, kLookupFlags);
  out->close();
  out->fd_ = fd;
  return fd >= 0;
}

bool read_directory(const DirHandle& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  // A fresh descriptor, so the listing has its own position and the
  // handle stays usable for *at calls.
  const int list_fd =
      ::openat(dir.fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return false;
  DIR* stream = ::fdopendir(list_fd);
  if (stream == nullptr) {
    ::close(list_fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* ent = ::readdir(stream);
    if (ent == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = ent->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirEntry entry;
#ifdef DT_UNKNOWN
    switch (ent->d_type) {
      case DT_REG:
        entry.name = name;
        entry.kind = EntryKind::File;
        break;
      case DT_DIR:
        entry.name = name;
        entry.kind = EntryKind::Directory;
        break;
      case DT_LNK:
        entry.name = name;
        entry.kind = stat_kind(dir.fd_, name);
        entry.is_link = true;
        break;
      case DT_UNKNOWN:
        entry = lookup_entry(dir, name);
        entry.name = name;
        break;
      default:
        entry.name = name;
        entry.kind = EntryKind::Other;
        break;
    }
#else
    entry = lookup_entry(dir, name);
    entry.name = name;
#endif
    entries->push_back(std::move(entry));
  }
  ::closedir(stream);
  return ok;
}

DirEntry lookup_entry(const DirHandle& dir, std::string_view name) {
  DirEntry entry;
  entry.name.assign(name);
  if (has_nul(name)) return entry;
  struct stat st;
  if (::fstatat(dir.fd_, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return entry;
  }
  if (S_ISLNK(st.st_mode)) {
    entry.is_link = true;
    entry.kind = stat_kind(dir.fd_, entry.name.c_str());
  } else {
    entry.kind = kind_of(st);
  }
  return entry;
}

bool open_subdirectory(const DirHandle& parent, std::string_view name,
                       bool follow_link, DirHandle* out) {
  out->close();
  if (has_nul(name)) return false;
  const std::string n(name);
  const int nofollow = follow_link ? 0 : O_NOFOLLOW;
  int fd = ::openat(parent.fd_, n.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
  // As in open_directory: a directory that may only be searched.
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(parent.fd_, n.c_str(), kLookupFlags | nofollow);
  }
  out->fd_ = fd;
  return fd >= 0;
}

bool directory_id(const DirHandle& dir, FileId* id) {
  struct stat st;
  if (::fstat(dir.fd_, &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool directory_real_path(const DirHandle& dir, const std::string& shown,
                         std::string* out) {
  return real_path_of(dir.fd_, shown, out);
}

bool resolve_entry(const DirHandle& dir, std::string_view name,
                   const std::string& shown, std::string* real,
                   EntryKind* kind) {
  *kind = EntryKind::Missing;
  if (has_nul(name)) return false;
  const std::string n(name);
  // Opened once, following every link (a loop fails with ELOOP), and
  // judged by what was opened, so a link changed meanwhile cannot send the
  // check one way and the walk another.
  const int raw = ::openat(dir.fd_, n.c_str(), kResolveFlags);
  if (raw < 0) return false;
  const Fd fd(raw, true);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  *kind = kind_of(st);
  return real_path_of(fd.get(), shown, real);
}

std::string describe_special_file(const std::string& path) {
  Fd parent;
  std::string name;
  struct stat st;
  if (!resolve_parent(AT_FDCWD, path, &parent, &name) ||
      ::fstatat(parent.get(), name.c_str(), &st, 0) != 0) {
    return "not a regular file";
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "not a regular file";
}

EntryKind path_kind(const std::string& path) {
  if (path.empty()) return EntryKind::Missing;
  Fd parent;
  std::string name;
  if (!resolve_parent(AT_FDCWD, path, &parent, &name)) {
    return EntryKind::Missing;
  }
  return stat_kind(parent.get(), name.c_str());
}

int broken_link_error(const std::string& path) {
  if (path.empty()) return 0;
  Fd parent;
  std::string name;
  if (!resolve_parent(AT_FDCWD, path, &parent, &name)) return 0;
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    return 0;
  }
  if (::fstatat(parent.get(), name.c_str(), &st, 0) == 0) return 0;
  return errno;
}

bool path_id(const std::string& path, FileId* id) {
  if (path.empty()) return false;
  Fd parent;
  std::string name;
  if (!resolve_parent(AT_FDCWD, path, &parent, &name)) return false;
  struct stat st;
  if (::fstatat(parent.get(), name.c_str(), &st, 0) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

std::string describe_os_error(int code) {
  char buffer[256] = {0};
  std::string out =
      message_of(::strerror_r(code, buffer, sizeof buffer), buffer);
  out += " (os error ";
  out += std::to_string(code);
  out += ")";
  return out;
}

int read_whole_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int raw = open_long(AT_FDCWD, path, kReadFlags);
  if (raw < 0) return errno;
  const Fd fd(raw, true);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  // Only regular files are read: a FIFO, socket or device would block or
  // never end.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  return read_all(fd.get(), static_cast<size_t>(st.st_size), bytes);
}

int read_all(int fd, size_t size_hint, std::string* bytes) {
  // Read until the system reports the end: a short read is not trusted as
  // the end (network and FUSE file systems may return less), since
  // formatting a cut-off text and writing it back would lose the rest. The
  // slack beyond the size fstat reported lets the usual case finish in two
  // reads without growing the buffer.
  size_t have = 0;
  bytes->resize(size_hint + kReadSlack);
  for (;;) {
    if (bytes->size() - have < kReadSlack) bytes->resize(have + kReadSlack);
    const size_t room = bytes->size() - have;
    const ssize_t n = ::read(fd, &(*bytes)[have], room);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      bytes->clear();
      return err;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes->resize(have);
  return 0;
}

}  // namespace fsys

}  // namespace tidymark

#endif  // _WIN32
