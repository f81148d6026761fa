// Placeholder until the file functions land.
#include "files/files.h"

namespace tidymark {

std::vector<FileResult> check_files(const std::vector<std::string>&,
                                    const FileOptions*) {
  return {};
}
std::vector<FileResult> format_files(const std::vector<std::string>&,
                                     const FileOptions*) {
  return {};
}

}  // namespace tidymark
