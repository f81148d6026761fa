// Helpers for the file tests: temporary trees, the working directory, and
// running a piece of a test in a forked child (for privileges, resource
// limits and private mounts that must not leak into the test process).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tidymark {
namespace test {

// A child that takes longer than this is stuck (a blocking read, a loop).
constexpr unsigned kChildTimeoutSeconds = 60;

// The user and group the tests drop to where root would bypass a check.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

inline uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

inline bool write_file(const std::string& path, const std::string& bytes,
                       mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

inline std::string read_file(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  ::close(fd);
  return out;
}

inline std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
        names.push_back(e->d_name);
      }
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
// Its path holds none of the default excluded names.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base && *base ? base : "/tmp") + "/tidymark-files-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    // Reachable by the unprivileged user some tests switch to.
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    // rm copes with trees deeper than PATH_MAX.
    if (!path_.empty()) {
      const std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) return;
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const {
    return path_ + "/" + rel;
  }
  // Creates the parent directories of each file, then the file.
  void add(const std::string& rel, const std::string& bytes = "x\n") const {
    for (size_t i = rel.find('/'); i != std::string::npos;
         i = rel.find('/', i + 1)) {
      ::mkdir((path_ + "/" + rel.substr(0, i)).c_str(), 0755);
    }
    write_file(path_ + "/" + rel, bytes);
  }

 private:
  std::string path_;
};

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    ok_ = ::chdir(dir.c_str()) == 0;
  }
  ~ScopedCwd() {
    if (!old_.empty() && ::chdir(old_.c_str()) != 0) std::abort();
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// Switches a child to the unprivileged user; returns "" or a reason to skip.
// Only meaningful from root: another user's files must stay out of reach.
inline std::string drop_to_nobody() {
  if (::geteuid() != 0) return "SKIP: needs root to act as another user";
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 ||
      ::setuid(kNobodyUid) != 0) {
    return "SKIP: cannot switch to an unprivileged user";
  }
  return "";
}

// What a child reported: "" when all went well, "SKIP: why" when the
// environment cannot run the check, anything else describes a failure.
struct ChildOutcome {
  std::string message;
  bool skipped() const { return message.rfind("SKIP: ", 0) == 0; }
};

// Runs `body` in a forked child and returns what it reported. The child
// never returns into the test framework.
inline ChildOutcome run_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) return {"fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(kChildTimeoutSeconds);
    const std::string msg = body();
    size_t done = 0;
    while (done < msg.size()) {
      const ssize_t n = ::write(fds[1], msg.data() + done, msg.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string msg;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) msg.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    return {"child died from signal " + std::to_string(WTERMSIG(status))};
  }
  return {msg};
}

// Runs `body` in a child and turns its report into a test outcome.
#define TIDYMARK_IN_CHILD(...)                                \
  do {                                                        \
    const ::tidymark::test::ChildOutcome outcome_ =           \
        ::tidymark::test::run_in_child(__VA_ARGS__);          \
    if (outcome_.skipped()) GTEST_SKIP() << outcome_.message; \
    ASSERT_EQ(outcome_.message, "");                          \
  } while (0)

// Counts the rewrites of `path`: renames onto its name in its directory,
// and closes of the file itself after an open for writing (a rewrite in
// place, which shows even when nothing was written).
class WriteCount {
 public:
  explicit WriteCount(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    const size_t slash = path.rfind('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir =
        slash == std::string::npos ? "." : path.substr(0, slash);
    if (fd_ >= 0) {
      file_ = ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE);
      dir_ = ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
  }
  ~WriteCount() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0 && file_ >= 0 && dir_ >= 0; }
  int count() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if (e->wd == file_ && (e->mask & IN_CLOSE_WRITE)) ++count_;
        if (e->wd == dir_ && (e->mask & IN_MOVED_TO) && e->len > 0 &&
            name_ == e->name) {
          ++count_;
        }
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  int file_ = -1;
  int dir_ = -1;
  std::string name_;
  int count_ = 0;
};

}  // namespace test
}  // namespace tidymark
