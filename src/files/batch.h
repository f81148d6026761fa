// The batch behind check_files and format_files, open to tests so that the
// threaded path can be run with a chosen number of threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pipeline/options.h"

namespace tidymark {

/// Names what a batch does with a file whose formatted text differs.
enum class BatchMode { Check, Format };

/// Returns how many threads read and format a batch of `file_count` files.
unsigned batch_thread_count(size_t file_count);
/// Checks or rewrites `files` in order, reading and formatting on up to
/// `threads` threads; the results are the same for any number of threads.
/// A file marked in `link_free` (an absolute path a search resolved) is
/// opened without following any symbolic link.
std::vector<FileResult> process_files(
    const std::vector<std::string>& files, const FileOptions* options,
    BatchMode mode, unsigned threads,
    const std::vector<bool>& link_free = std::vector<bool>());

}  // namespace tidymark
