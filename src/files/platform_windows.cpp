// Windows side of the file-system layer: wide-character Win32 calls on UTF-8
// paths. Directory handles are paths here; loops are spotted through the
// volume serial number and file index.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "files/platform.h"
#include "files/safe_write.h"

namespace tidymark {
namespace fsys {

namespace {

// Reads after the size the system reported go to a buffer of this size.
constexpr DWORD kProbeSize = 4096;
// The most one ReadFile or WriteFile call is asked to move: their counts are
// 32-bit, and pieces of 1 GiB stay well inside that.
constexpr DWORD kMaxIo = 1u << 30;
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring widen(std::string_view s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(),
                                      static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                        out.data(), n);
  return out;
}

std::string narrow(const wchar_t* s, size_t len) {
  if (len == 0) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(len), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring join(const std::wstring& dir, std::string_view name) {
  std::wstring out = dir;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/' &&
      out.back() != L':') {
    out.push_back(L'\\');
  }
  out += widen(name);
  return out;
}

// Paths at or past MAX_PATH need the verbatim "\\?\" form, which takes only
// absolute paths with backslashes.
std::wstring long_form(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void close() {
    if (ok()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// Opens for queries only; following links, and directories too.
HANDLE open_for_query(const std::wstring& path) {
  return ::CreateFileW(long_form(path).c_str(), 0, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The system reads a path up to its first NUL; a path holding one names
// nothing.
bool has_nul(const std::wstring& path) {
  return path.find(L'\0') != std::wstring::npos;
}

EntryKind kind_of(const std::wstring& path) {
  if (has_nul(path)) return EntryKind::Missing;
  Handle h(open_for_query(path));
  if (!h.ok()) return EntryKind::Missing;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) return EntryKind::Missing;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return EntryKind::Directory;
  }
  return ::GetFileType(h.get()) == FILE_TYPE_DISK ? EntryKind::File
                                                  : EntryKind::Other;
}

// Whether the path itself is a symbolic link or another reparse point
// (a junction), without following it.
bool is_reparse_point(const std::wstring& path) {
  if (has_nul(path)) return false;
  const DWORD attrs = ::GetFileAttributesW(long_form(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES &&
         (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The path the system reached, every link and junction resolved, in the
// one spelling it gives every path ("\\?\C:\..."), so that two such paths
// compare as text.
bool final_path(const std::wstring& path, std::string* out) {
  if (has_nul(path)) return false;
  Handle h(open_for_query(path));
  if (!h.ok()) return false;
  const DWORD n =
      ::GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFinalPathNameByHandleW(h.get(), full.data(), n,
                                                FILE_NAME_NORMALIZED);
  if (got == 0 || got >= n) return false;
  full.resize(got);
  *out = narrow(full.data(), full.size());
  return true;
}

}  // namespace

DirHandle::~DirHandle() { close(); }

DirHandle::DirHandle(DirHandle&& other) noexcept
    : path_(std::move(other.path_)), open_(other.open_) {
  other.open_ = false;
}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    open_ = other.open_;
    other.open_ = false;
  }
  return *this;
}

bool DirHandle::is_open() const { return open_; }

void DirHandle::close() {
  open_ = false;
  path_.clear();
}

bool open_directory(const DirHandle* base,
                    const std::vector<std::string_view>& names,
                    DirHandle* out) {
  std::wstring path = base != nullptr ? base->path_ : std::wstring();
  for (std::string_view name : names) {
    path = path.empty() ? widen(name) : join(path, name);
  }
  if (path.empty()) path = L".";
  out->close();
  if (kind_of(path) != EntryKind::Directory) return false;
  out->path_ = std::move(path);
  out->open_ = true;
  return true;
}

bool read_directory(const DirHandle& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW data;
  const std::wstring pattern = long_form(join(dir.path_, "*"));
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = narrow(name.data(), name.size());
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.kind = kind_of(join(dir.path_, entry.name));
      entry.is_link = true;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = EntryKind::Directory;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      entry.kind = EntryKind::Other;
    } else {
      entry.kind = EntryKind::File;
    }
    entries->push_back(std::move(entry));
  } while (::FindNextFileW(find, &data));
  const bool ok = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  return ok;
}

DirEntry lookup_entry(const DirHandle& dir, std::string_view name) {
  DirEntry entry;
  entry.name.assign(name);
  const std::wstring path = join(dir.path_, name);
  entry.kind = kind_of(path);
  entry.is_link = is_reparse_point(path);
  return entry;
}

bool open_subdirectory(const DirHandle& parent, std::string_view name,
                       bool follow_link, DirHandle* out) {
  out->close();
  std::wstring path = join(parent.path_, name);
  if (is_reparse_point(path)) {
    if (!follow_link) return false;
    // A handle here is a path: keep the one the link resolved to, so that
    // the names looked up in it later are not sent through the link again.
    std::string real;
    if (!final_path(path, &real)) return false;
    path = widen(real);
  }
  if (kind_of(path) != EntryKind::Directory) return false;
  out->path_ = std::move(path);
  out->open_ = true;
  return true;
}

bool directory_real_path(const DirHandle& dir, const std::string&,
                         std::string* out) {
  return final_path(dir.path_, out);
}

bool resolve_entry(const DirHandle& dir, std::string_view name,
                   const std::string&, std::string* real, EntryKind* kind) {
  const std::wstring path = join(dir.path_, name);
  *kind = kind_of(path);
  return *kind != EntryKind::Missing && final_path(path, real);
}

std::string describe_special_file(const std::string& path) {
  const std::wstring wide = widen(path);
  if (has_nul(wide)) return "not a regular file";
  Handle h(open_for_query(wide));
  if (!h.ok()) return "not a regular file";
  const DWORD type = ::GetFileType(h.get());
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type == FILE_TYPE_CHAR) return "a character device";
  return "not a regular file";
}

bool directory_id(const DirHandle& dir, FileId* id) {
  Handle h(open_for_query(dir.path_));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.ok() || !::GetFileInformationByHandle(h.get(), &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

EntryKind path_kind(const std::string& path) {
  if (path.empty()) return EntryKind::Missing;
  return kind_of(widen(path));
}

// Links that lead nowhere are not told apart from missing paths here.
int broken_link_error(const std::string&) { return 0; }

bool path_id(const std::string& path, FileId* id) {
  if (path.empty()) return false;
  const std::wstring wide = widen(path);
  if (has_nul(wide)) return false;
  Handle h(open_for_query(wide));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.ok() || !::GetFileInformationByHandle(h.get(), &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

std::string describe_os_error(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::string out = n > 0 ? narrow(buffer, n) : "Unknown error";
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  out += " (os error ";
  out += std::to_string(code);
  out += ")";
  return out;
}

int read_whole_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  if (path.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  Handle h(::CreateFileW(long_form(widen(path)).c_str(), GENERIC_READ,
                         kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return static_cast<int>(::GetLastError());
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return ERROR_INVALID_FUNCTION;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(h.get(), &size)) {
    return static_cast<int>(::GetLastError());
  }
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t have = 0;
  char probe[kProbeSize];
  for (;;) {
    const bool fill = have < bytes->size();
    char* into = fill ? &(*bytes)[have] : probe;
    const DWORD room =
        fill
            ? static_cast<DWORD>(std::min<size_t>(bytes->size() - have, kMaxIo))
            : kProbeSize;
    DWORD got = 0;
    if (!::ReadFile(h.get(), into, room, &got, nullptr)) {
      bytes->clear();
      return static_cast<int>(::GetLastError());
    }
    if (got == 0) break;
    if (fill) {
      have += got;
    } else {
      bytes->append(probe, got);
      have = bytes->size();
    }
  }
  bytes->resize(have);
  return 0;
}

}  // namespace fsys

namespace {

// Writes all of `data` from `offset`; returns 0, an error code, or -1 when
// the system wrote nothing at all. `*done` counts the bytes written.
int write_all(HANDLE h, std::string_view data, int64_t offset, size_t* done) {
  *done = 0;
  LARGE_INTEGER pos;
  pos.QuadPart = offset;
  if (!::SetFilePointerEx(h, pos, nullptr, FILE_BEGIN)) {
    return static_cast<int>(::GetLastError());
  }
  while (*done < data.size()) {
    const DWORD want =
        static_cast<DWORD>(std::min<size_t>(data.size() - *done, fsys::kMaxIo));
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data() + *done, want, &wrote, nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (wrote == 0) return -1;
    *done += wrote;
  }
  return 0;
}

int set_size(HANDLE h, int64_t size) {
  LARGE_INTEGER pos;
  pos.QuadPart = size;
  if (!::SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) {
    return static_cast<int>(::GetLastError());
  }
  return 0;
}

}  // namespace

namespace {

// Rewrites the file in place, putting the old bytes back when a step fails.
// Windows keeps this way for every file: it has no rename over an open file
// that keeps the ACLs and alternate data streams.
std::optional<std::string> rewrite_in_place(const std::string& path,
                                            std::string_view original,
                                            std::string_view replacement) {
  if (path.find('\0') != std::string::npos) {
    return fsys::describe_os_error(ERROR_INVALID_NAME);
  }
  const std::wstring wpath = fsys::long_form(fsys::widen(path));
  HANDLE raw =
      ::CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // A file that is gone is not created again.
    if (e == ERROR_FILE_NOT_FOUND) return std::string(kFileChanged);
    return fsys::describe_os_error(static_cast<int>(e));
  }
  fsys::Handle h(raw);
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
    return fsys::describe_os_error(ERROR_INVALID_FUNCTION);
  }
  LARGE_INTEGER old_size;
  if (!::GetFileSizeEx(h.get(), &old_size)) {
    return fsys::describe_os_error(static_cast<int>(::GetLastError()));
  }
  const int64_t new_size = static_cast<int64_t>(replacement.size());
  int err = 0;
  // Claim the space first, so a full disk fails before a byte changes.
  if (new_size > old_size.QuadPart) {
    FILE_ALLOCATION_INFO alloc;
    alloc.AllocationSize.QuadPart = new_size;
    if (!::SetFileInformationByHandle(h.get(), FileAllocationInfo, &alloc,
                                      sizeof alloc)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) {
        err = static_cast<int>(e);
      }
    }
  }
  size_t written = 0;
  if (err == 0) err = write_all(h.get(), replacement, 0, &written);
  if (err == 0 && old_size.QuadPart > new_size)
    err = set_size(h.get(), new_size);
  if (err != 0) {
    size_t restored = 0;
    write_all(h.get(), original.substr(0, std::min(written, original.size())),
              0, &restored);
    set_size(h.get(), old_size.QuadPart);
    return err == -1 ? std::string("failed to write whole buffer")
                     : fsys::describe_os_error(err);
  }
  return std::nullopt;
}

}  // namespace

// Here a search's checks hold when it judges a path: a link-free path is
// opened like any other.
int read_file_locked(const std::string& path, bool, std::string* bytes,
                     FileStamp* stamp, bool) {
  *stamp = FileStamp();
  return fsys::read_whole_file(path, bytes);
}

struct FileWriter::Pending {};

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() = default;

size_t FileWriter::pending() const { return 0; }

void FileWriter::set_test_hook(std::function<void(const std::string&)>) {}

RewriteStatus FileWriter::rewrite(size_t, const std::string& path, bool,
                                  std::string_view original, const FileStamp&,
                                  std::string_view replacement, bool,
                                  std::string* error) {
  if (std::optional<std::string> failure =
          rewrite_in_place(path, original, replacement)) {
    *error = std::move(*failure);
    return RewriteStatus::Failed;
  }
  return RewriteStatus::Done;
}

std::vector<std::pair<size_t, std::string>> FileWriter::flush() { return {}; }

std::optional<std::string> rewrite_file(const std::string& path,
                                        std::string_view original,
                                        std::string_view replacement) {
  return rewrite_in_place(path, original, replacement);
}

}  // namespace tidymark

#endif  // _WIN32
