// The small file-system layer under discovery and the batch functions. Only
// platform_posix.cpp and platform_windows.cpp talk to the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidymark {
namespace fsys {

/// Names what a path leads to once symbolic links are followed.
enum class EntryKind { Missing, File, Directory, Other };

/// Identifies a file or directory on its device, so that a walk can spot
/// loops and a batch can spot one file reached under two paths.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  /// Returns whether both identify the same file or directory.
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// Holds one entry of a directory listing.
struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Missing;
  /// Set when the entry itself is a symbolic link (on Windows, any reparse
  /// point), whatever it leads to.
  bool is_link = false;
};

/// Owns an open directory (a descriptor on POSIX, a path on Windows).
class DirHandle {
 public:
  DirHandle() = default;
  ~DirHandle();
  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  /// Returns whether the handle refers to an open directory.
  bool is_open() const;
  /// Releases the directory; the handle becomes empty.
  void close();

 private:
  friend bool open_directory(const DirHandle* base,
                             const std::vector<std::string_view>& names,
                             DirHandle* out);
  friend bool read_directory(const DirHandle& dir,
                             std::vector<DirEntry>* entries);
  friend DirEntry lookup_entry(const DirHandle& dir, std::string_view name);
  friend bool open_subdirectory(const DirHandle& parent, std::string_view name,
                                bool follow_link, DirHandle* out);
  friend bool directory_id(const DirHandle& dir, FileId* id);
  friend bool directory_real_path(const DirHandle& dir,
                                  const std::string& shown, std::string* out);
  friend bool resolve_entry(const DirHandle& dir, std::string_view name,
                            const std::string& shown, std::string* real,
                            EntryKind* kind);
#ifdef _WIN32
  std::wstring path_;
  bool open_ = false;
#else
  int fd_ = -1;
#endif
};

/// Opens the directory reached from `base` (or from the current directory
/// when `base` is null) through `names`; the first name may be a root.
bool open_directory(const DirHandle* base,
                    const std::vector<std::string_view>& names, DirHandle* out);
/// Lists a directory without "." and "..", with each entry's kind after
/// following symbolic links; returns false when it cannot be read.
bool read_directory(const DirHandle& dir, std::vector<DirEntry>* entries);
/// Looks `name` up inside `dir`: its kind after following symbolic links,
/// and whether it is a link itself.
DirEntry lookup_entry(const DirHandle& dir, std::string_view name);
/// Opens the directory `name` inside `parent`; unless `follow_link` is set,
/// fails when `name` is a symbolic link (even one put there since it was
/// listed).
bool open_subdirectory(const DirHandle& parent, std::string_view name,
                       bool follow_link, DirHandle* out);
/// Stores the device and inode of an open directory.
bool directory_id(const DirHandle& dir, FileId* id);
/// Stores the absolute path of the open directory `dir` with every symbolic
/// link resolved; `shown` is the path it was opened by, for systems that can
/// only resolve a path.
bool directory_real_path(const DirHandle& dir, const std::string& shown,
                         std::string* out);
/// Follows `name` inside `dir` to what it finally leads to, and stores the
/// absolute path of that with every symbolic link resolved, and its kind;
/// `shown` is the path of the entry, as for directory_real_path.
bool resolve_entry(const DirHandle& dir, std::string_view name,
                   const std::string& shown, std::string* real,
                   EntryKind* kind);
/// Names what a path that is neither a regular file nor a directory is ("a
/// FIFO", "a socket", ...), following symbolic links.
std::string describe_special_file(const std::string& path);
/// Returns the kind of `path`, following symbolic links; paths longer than
/// the platform limit are resolved piece by piece.
EntryKind path_kind(const std::string& path);
/// Returns the error number of following `path` when it is a symbolic link
/// that leads to nothing (a missing target, a loop), else 0.
int broken_link_error(const std::string& path);
/// Stores the device and inode of what `path` leads to, following symbolic
/// links; returns false when it cannot be reached.
bool path_id(const std::string& path, FileId* id);

/// Returns the platform's message for an error number, then " (os error N)".
std::string describe_os_error(int code);
/// Reads the whole regular file at `path`; returns 0 or an error number.
int read_whole_file(const std::string& path, std::string* bytes);

}  // namespace fsys
}  // namespace tidymark
