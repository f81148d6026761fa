// Fuzzes the glob compiler and matcher and the path predicates on arbitrary
// bytes: the first line is a pattern, the rest a name. Besides sanitizer
// reports it checks that lossy text is always UTF-8 and leaves valid input
// alone, and that a component without wildcards matches its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/discovery.h"
#include "files/glob.h"
#include "files/path_syntax.h"
#include "files/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tidymark;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t newline = in.find('\n');
  const std::string_view pattern = in.substr(0, newline);
  const std::string_view name = newline == std::string_view::npos
                                    ? std::string_view()
                                    : in.substr(newline + 1);
  for (PathSyntax syntax : {PathSyntax::Posix, PathSyntax::Windows}) {
    if (std::optional<GlobPattern> p = compile_glob(pattern, syntax)) {
      for (const GlobComponent& c : p->components) {
        match_component(c, name);
        if (c.kind == GlobComponentKind::Literal &&
            !match_component(c, c.text)) {
          std::abort();
        }
      }
    }
    is_markdown_file(in, syntax);
    is_excluded(in, {"node_modules", "", "caf\xEF\xBF\xBD"}, syntax);
    for (std::string_view part : split_path_components(in, syntax)) {
      if (part.empty()) std::abort();
    }
  }
  const std::string lossy = to_text_lossy(in);
  if (!is_valid_utf8(lossy)) std::abort();
  if (is_valid_utf8(in) != (lossy == in)) std::abort();
  return 0;
}
