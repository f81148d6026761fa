// check_files and format_files: one FileResult per discovered file, in the
// order discovery found them; a failing file never stops the batch.
//
// Reading and formatting run on several threads; the results are taken in,
// and files rewritten, in discovery order on the calling thread. What a
// batch reports and writes does not depend on the number of threads: a file
// reached a second time (the same path twice, or another path to the same
// file) is read only once every rewrite before it is done, exactly as if the
// files were taken one after the other.
//
// Rewrites by rename are finished in groups (see FileWriter): the new texts
// of up to kMaxPendingWrites files are flushed to disk together, then each
// is renamed over its file.
#include "files/batch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "files/discovery.h"
#include "files/files.h"
#include "files/platform.h"
#include "files/safe_write.h"
#include "files/utf8.h"
#include "pipeline/pipeline.h"

namespace tidymark {

namespace {

constexpr std::string_view kReadFailure = "Failed to read: ";
constexpr std::string_view kWriteFailure = "Failed to write: ";
constexpr std::string_view kMeaningFailure =
    "Failed to format: the formatted text would not mean the same; the file "
    "is left as it was";
// The warning of a checked file that formatting would leave with
// kMeaningFailure: without it the check would pass that file in silence.
constexpr std::string_view kUnsafeFormatWarning =
    "cannot be formatted safely: the formatted text would not mean the "
    "same, so the file is left as it is";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Past eight threads a documentation tree's batch gains little (the reads
// and the in-order rewrites start to dominate), and the call should not
// take over a shared machine.
constexpr unsigned kMaxThreads = 8;
// Each thread gets at least this many files: starting a thread costs about
// as much as formatting a small file, so small batches stay on the calling
// thread.
constexpr size_t kMinFilesPerThread = 32;
// The threads run at most this many files ahead of the in-order commit, so
// the texts read and formatted but not yet taken in stay bounded however
// many files a batch has.
constexpr size_t kMaxFilesAhead = 256;
// Rewrites that wait for one flush to disk. One flush of the file system
// costs about what one file's costs (a journal commit), so a group saves
// nearly all of it; each waiting rewrite holds two descriptors (the file's
// lock and its directory), and this many stay well below the 256 some
// systems give a process.
constexpr size_t kMaxPendingWrites = 64;

// Reads the file as UTF-8 text; on failure stores the error in `result`.
// A format run also clears away what a killed run left beside the file.
bool read_text(const std::string& path, bool link_free, BatchMode mode,
               std::string* text, FileStamp* stamp, FileResult* result) {
  const int err =
      read_file_locked(path, link_free, text, stamp, mode == BatchMode::Format);
  if (err != 0) {
    result->error = std::string(kReadFailure) + fsys::describe_os_error(err);
    return false;
  }
  if (!is_valid_utf8(*text)) {
    result->error = std::string(kReadFailure) + std::string(kInvalidUtf8);
    return false;
  }
  return true;
}

// What reading and formatting one file found, before anything is written.
struct Prepared {
  FileResult result;
  // The text read and its formatted form, kept only when a rewrite follows.
  std::string text;
  std::string formatted;
  // Which version of the file was read.
  FileStamp stamp;
};

Prepared prepare_file(const std::string& path, bool link_free,
                      const FileOptions* options, BatchMode mode) {
  Prepared p;
  p.result.path = to_text_lossy(path);
  if (!read_text(path, link_free, mode, &p.text, &p.stamp, &p.result)) {
    return p;
  }
  bool meaning_changed = false;
  std::string formatted =
      format_file_content(p.text, options, &meaning_changed);
  p.result.changed = formatted != p.text;
  p.result.unsafe_format = meaning_changed;
  // The formatter could not write this file in canonical form without
  // changing what it means: it is not rewritten, and formatting says so.
  if (meaning_changed && mode == BatchMode::Format) {
    p.result.error = std::string(kMeaningFailure);
  }
  if (p.result.changed && mode == BatchMode::Format) {
    p.formatted = std::move(formatted);
  } else {
    p.text.clear();
    p.text.shrink_to_fit();
  }
  return p;
}

struct FileIdHash {
  size_t operator()(const fsys::FileId& id) const {
    return std::hash<uint64_t>()(id.inode * 31 + id.device);
  }
};

// Marks the files that must wait for the rewrites before them: when
// rewriting, every file reached before under another entry, and every file
// whose identity cannot be told.
std::vector<bool> find_deferred(const std::vector<std::string>& files,
                                BatchMode mode) {
  std::vector<bool> deferred(files.size(), false);
  if (mode == BatchMode::Check) return deferred;
  std::unordered_set<fsys::FileId, FileIdHash> seen;
  seen.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    fsys::FileId id;
    deferred[i] = !fsys::path_id(files[i], &id) || !seen.insert(id).second;
  }
  return deferred;
}

// Runs one batch: worker threads prepare files in order of index, the
// calling thread takes the results in order and does the rewrites, and
// prepares files itself while the one it waits for is not ready.
class Batch {
 public:
  Batch(const std::vector<std::string>& files,
        const std::vector<bool>& link_free, const FileOptions* options,
        BatchMode mode)
      : files_(files), link_free_(link_free), options_(options), mode_(mode) {}

  std::vector<FileResult> run(unsigned threads) {
    std::vector<FileResult> results;
    results.reserve(files_.size());
    deferred_ = find_deferred(files_, mode_);
    if (threads <= 1 || files_.size() <= 1) {
      for (size_t i = 0; i < files_.size(); ++i) {
        if (deferred_[i]) flush_writes(&results);
        commit(i, prepare_at(i), &results);
      }
      flush_writes(&results);
      return results;
    }
    slots_.resize(files_.size());
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
      workers.emplace_back([this] { work(); });
    }
    collect(&results);
    for (std::thread& worker : workers) worker.join();
    if (!failure_) flush_writes(&results);
    if (failure_) std::rethrow_exception(failure_);
    return results;
  }

 private:
  bool link_free(size_t index) const {
    return index < link_free_.size() && link_free_[index];
  }

  Prepared prepare_at(size_t index) const {
    return prepare_file(files_[index], link_free(index), options_, mode_);
  }

  // Claims the next file to prepare, or returns false when none is left or
  // the batch is stopping. Called with the lock held.
  bool claim(std::unique_lock<std::mutex>& lock, size_t* index) {
    for (;;) {
      if (stopping_ || next_ >= files_.size()) return false;
      if (next_ < committed_ + kMaxFilesAhead) {
        *index = next_++;
        return true;
      }
      room_.wait(lock);
    }
  }

  // Prepares file `index` outside the lock; a deferred file is left for the
  // commit. Stores the outcome and wakes the committing thread.
  void prepare(std::unique_lock<std::mutex>& lock, size_t index) {
    std::optional<Prepared> prepared;
    std::exception_ptr failure;
    if (!deferred_[index]) {
      lock.unlock();
      try {
        prepared = prepare_at(index);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
    }
    if (failure && !failure_) {
      failure_ = failure;
      stopping_ = true;
      room_.notify_all();
    }
    slots_[index] = std::move(prepared);
    ready_.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t index = 0;
    while (claim(lock, &index)) prepare(lock, index);
  }

  // Appends the result of file `index`, rewriting it when it needs that.
  void commit(size_t index, Prepared p, std::vector<FileResult>* results) {
    if (p.result.changed) {
      switch (mode_) {
        case BatchMode::Check:
          break;
        case BatchMode::Format:
          write(index, &p, results);
          break;
      }
    }
    results->push_back(std::move(p.result));
    if (writer_.pending() >= kMaxPendingWrites) flush_writes(results);
  }

  void write(size_t index, Prepared* p, std::vector<FileResult>* results) {
    std::string error;
    // While rewrites wait for the flush, their files stay locked; a lock
    // held by another run is waited for only after they are finished, so
    // two runs never wait for each other.
    RewriteStatus status =
        writer_.rewrite(index, files_[index], link_free(index), p->text,
                        p->stamp, p->formatted, writer_.pending() == 0, &error);
    if (status == RewriteStatus::Busy) {
      flush_writes(results);
      status = writer_.rewrite(index, files_[index], link_free(index), p->text,
                               p->stamp, p->formatted, true, &error);
    }
    switch (status) {
      case RewriteStatus::Done:
        break;
      case RewriteStatus::AlreadyFormatted:
        p->result.changed = false;
        break;
      case RewriteStatus::Failed:
      case RewriteStatus::Busy:
        p->result.changed = false;
        p->result.error = std::string(kWriteFailure) + error;
        break;
    }
  }

  // Finishes the rewrites waiting in the writer and marks in `results` the
  // ones that failed.
  void flush_writes(std::vector<FileResult>* results) {
    for (auto& [index, error] : writer_.flush()) {
      FileResult& r = (*results)[index];
      r.changed = false;
      r.error = std::string(kWriteFailure) + error;
    }
  }

  // Takes the results in order on the calling thread.
  void collect(std::vector<FileResult>* results) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (committed_ < files_.size() && !stopping_) {
      const size_t i = committed_;
      if (i >= next_) {
        // Nobody has claimed it yet: prepare it here.
        next_ = i + 1;
        prepare(lock, i);
        continue;
      }
      if (!slots_[i] && !deferred_[i]) {
        // A worker has it. Meanwhile prepare another file, or wait.
        size_t other = 0;
        if (next_ < files_.size() && next_ < committed_ + kMaxFilesAhead) {
          other = next_++;
          prepare(lock, other);
        } else {
          ready_.wait(lock);
        }
        continue;
      }
      std::optional<Prepared> prepared = std::move(slots_[i]);
      slots_[i].reset();
      lock.unlock();
      try {
        // A deferred file is read now, after every rewrite before it.
        if (!prepared) {
          flush_writes(results);
          prepared = prepare_at(i);
        }
        commit(i, std::move(*prepared), results);
      } catch (...) {
        lock.lock();
        if (!failure_) failure_ = std::current_exception();
        stopping_ = true;
        room_.notify_all();
        return;
      }
      lock.lock();
      ++committed_;
      room_.notify_all();
    }
  }

  const std::vector<std::string>& files_;
  // Files whose path a search resolved, opened without following links.
  const std::vector<bool>& link_free_;
  const FileOptions* options_;
  const BatchMode mode_;
  // Files read only at their commit (see find_deferred).
  std::vector<bool> deferred_;
  // Used by the calling thread only.
  FileWriter writer_;

  std::mutex mutex_;
  // Signalled when a slot is filled or the batch stops.
  std::condition_variable ready_;
  // Signalled when the commit moves on, which lets the workers run ahead.
  std::condition_variable room_;
  // Prepared files waiting for their commit, by index.
  std::vector<std::optional<Prepared>> slots_;
  size_t next_ = 0;
  size_t committed_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

std::vector<FileResult> run_batch(const std::vector<std::string>& patterns,
                                  const FileOptions* options, BatchMode mode,
                                  std::vector<FileWarning>* warnings) {
  // Discovery is finished before the first file is read, so rewriting a
  // file cannot change what is found.
  std::vector<FileWarning> ignored;
  std::vector<FoundFile> found = discover_files(
      patterns, options, warnings != nullptr ? warnings : &ignored);
  // A file found by a search is read and written at the path the search
  // judged, not through the link it was found by again, and without
  // following any link a component of that path may have been replaced by
  // since: nothing changed after the search can send the rewrite
  // elsewhere. The results show the path as found.
  std::vector<std::string> files;
  std::vector<bool> link_free;
  files.reserve(found.size());
  link_free.reserve(found.size());
  for (FoundFile& f : found) {
    if (f.error) continue;
    link_free.push_back(!f.real.empty());
    files.push_back(f.real.empty() ? f.path : std::move(f.real));
  }
  std::vector<FileResult> processed = process_files(
      files, options, mode, batch_thread_count(files.size()), link_free);
  // What the searches could not handle gets its result, with the error, at
  // its place.
  std::vector<FileResult> results;
  results.reserve(found.size());
  size_t next = 0;
  for (FoundFile& f : found) {
    FileResult r;
    if (f.error) {
      r.error = std::string(kReadFailure) + *f.error;
    } else if (next < processed.size()) {
      r = std::move(processed[next++]);
    }
    r.path = to_text_lossy(f.path);
    // A check counts such a file as formatted, as check_markdown does, and
    // says why (formatting reports it with kMeaningFailure instead).
    if (r.unsafe_format && mode == BatchMode::Check && warnings != nullptr) {
      FileWarning w;
      w.kind = FileWarningKind::UnsafeFormat;
      w.path = r.path;
      w.message = std::string(kUnsafeFormatWarning);
      warnings->push_back(std::move(w));
    }
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace

unsigned batch_thread_count(size_t file_count) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t by_size = std::max<size_t>(1, file_count / kMinFilesPerThread);
  return static_cast<unsigned>(
      std::min<size_t>({hardware, kMaxThreads, by_size}));
}

std::vector<FileResult> process_files(const std::vector<std::string>& files,
                                      const FileOptions* options,
                                      BatchMode mode, unsigned threads,
                                      const std::vector<bool>& link_free) {
  return Batch(files, link_free, options, mode).run(threads);
}

std::vector<FileResult> check_files(const std::vector<std::string>& patterns,
                                    const FileOptions* options,
                                    std::vector<FileWarning>* warnings) {
  return run_batch(patterns, options, BatchMode::Check, warnings);
}

std::vector<FileResult> format_files(const std::vector<std::string>& patterns,
                                     const FileOptions* options,
                                     std::vector<FileWarning>* warnings) {
  return run_batch(patterns, options, BatchMode::Format, warnings);
}

}  // namespace tidymark
