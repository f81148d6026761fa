// Descriptors and long paths, shared by the POSIX sources of the file layer
// (platform_posix.cpp and replace_posix.cpp).
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace tidymark {
namespace fsys {

// A path handed to one system call must stay below PATH_MAX bytes; longer
// paths are opened piece by piece, each piece relative to the directory the
// previous one opened.
#ifdef PATH_MAX
constexpr size_t kPathMax = PATH_MAX;
#else
constexpr size_t kPathMax = 4096;
#endif

// Enough to hold a directory and look names up in it. O_PATH needs no read
// permission, so a directory that may only be searched can still be passed
// through.
#ifdef O_PATH
constexpr int kLookupFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kLookupFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Room beyond the size fstat reported, and the step by which a file that
// grows while it is read is taken in.
constexpr size_t kReadSlack = 4096;

/// Owns a descriptor, closed when it goes out of scope; AT_FDCWD and other
/// borrowed descriptors are not owned.
class Fd {
 public:
  Fd() = default;
  Fd(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_), owned_(o.owned_) { o.owned_ = false; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      owned_ = o.owned_;
      o.owned_ = false;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  /// Returns the descriptor (-1 when empty).
  int get() const { return fd_; }
  /// Gives the descriptor up without closing it.
  int release() {
    owned_ = false;
    return fd_;
  }
  /// Closes an owned descriptor; the Fd becomes empty.
  void reset() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    owned_ = false;
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

/// Returns whether `path` holds a NUL byte: system calls would read only up
/// to it, so such a path must name nothing rather than its first part.
inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

/// Opens the directory `dir` relative to `base` in pieces shorter than
/// PATH_MAX; returns an empty Fd with errno set on failure.
Fd open_dir_pieces(int base, std::string_view dir);
/// Splits `path` into a directory to operate in and the final name; short
/// paths stay whole, relative to `base`.
bool resolve_parent(int base, std::string_view path, Fd* parent,
                    std::string* name);
/// Opens `path` relative to `base` whatever its length; -1 and errno on
/// failure.
int open_long(int base, std::string_view path, int flags, mode_t mode = 0);
/// Opens the absolute path `path`, which held no symbolic link when it was
/// resolved, refusing (ELOOP or ENOTDIR) to pass through one that has
/// taken the place of a component since; -1 and errno on failure.
int open_without_links(const std::string& path, int flags);
/// Reads from `fd` until the system reports the end, expecting about
/// `size_hint` bytes; returns 0 or an error number.
int read_all(int fd, size_t size_hint, std::string* bytes);

}  // namespace fsys
}  // namespace tidymark

#endif  // _WIN32
