// tidymark_render: renders Markdown to HTML through the parser's events, for
// the conformance runner.
//
//   tidymark_render [FILE...]      render each file (or stdin) to stdout
//   tidymark_render --dir IN OUT   render every IN/*.md to OUT/*.html
//   tidymark_render --batch        stdin holds records "<bytes>\n<text>";
//                                  each is answered the same way on stdout
//   tidymark_render --meaning      like --batch, answering each text with the
//                                  meaning signature of its body (after a
//                                  byte order mark and front matter)
//   tidymark_render --kept         like --batch; each text is a line of
//                                  options ("wrap width list [flavor]", "-" for
//                                  absent) and a document, answered "1"
//                                  when formatting kept the document because
//                                  its output would have meant something
//                                  else, else "0"
//   tidymark_render --ladder       like --kept, answering how many of the
//                                  document's paragraphs and headings were
//                                  written, parsed back, and written on the
//                                  ladder's first and second fallbacks, and
//                                  how many no rung resolved
//   --gfm before any of these reads and renders GitHub Flavored Markdown.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "formatter/formatter.h"
#include "meaning/meaning.h"
#include "html_renderer.h"
#include "parser/front_matter.h"
#include "parser/parser.h"
#include "pipeline/pipeline.h"

namespace {

tidymark::Flavor flavor = tidymark::Flavor::CommonMark;

std::string render(const std::string& markdown) {
  const tidymark::Document doc = tidymark::parse_document(markdown, flavor);
  return tidymark::render_html(markdown, doc, flavor);
}

std::string meaning(const std::string& markdown) {
  std::string_view text = markdown;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  const std::string_view body = tidymark::split_front_matter(text).body;
  const tidymark::Document doc = tidymark::parse_document_body(body, flavor);
  return tidymark::meaning_text(body, doc);
}

tidymark::FileOptions record_options(const std::string& line) {
  std::istringstream words(line);
  std::string wrap, width, list;
  words >> wrap >> width >> list;
  tidymark::FileOptions options;
  if (wrap != "-") options.wrap = wrap;
  if (width != "-") options.width = static_cast<uint32_t>(std::stoul(width));
  if (list != "-") options.ordered_list = list;
  return options;
}

std::string ladder(const std::string& record) {
  const size_t nl = record.find('\n');
  const tidymark::FileOptions options = record_options(record.substr(0, nl));
  tidymark::LadderStats& stats = tidymark::ladder_stats();
  stats = tidymark::LadderStats();
  tidymark::format_file_content(
      nl == std::string::npos ? std::string_view()
                              : std::string_view(record).substr(nl + 1),
      &options);
  return std::to_string(stats.blocks) + " " + std::to_string(stats.verified) +
         " " + std::to_string(stats.rung1) + " " +
         std::to_string(stats.rung2) + " " + std::to_string(stats.unresolved);
}

std::string kept(const std::string& record) {
  const size_t nl = record.find('\n');
  std::istringstream words(record.substr(0, nl));
  std::string wrap, width, list, flavor_word;
  words >> wrap >> width >> list >> flavor_word;
  tidymark::FileOptions options;
  if (wrap != "-") options.wrap = wrap;
  if (width != "-") options.width = static_cast<uint32_t>(std::stoul(width));
  if (list != "-") options.ordered_list = list;
  if (!flavor_word.empty() && flavor_word != "-") options.flavor = flavor_word;
  bool meaning_changed = false;
  tidymark::format_file_content(
      nl == std::string::npos ? std::string_view() : std::string_view(record).substr(nl + 1),
      &options, &meaning_changed);
  return meaning_changed ? "1" : "0";
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  return true;
}

int render_dir(const std::string& in_dir, const std::string& out_dir) {
  DIR* dir = opendir(in_dir.c_str());
  if (!dir) {
    std::cerr << "tidymark_render: cannot open " << in_dir << "\n";
    return 1;
  }
  int status = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".md") != 0) {
      continue;
    }
    std::string markdown;
    if (!read_file(in_dir + "/" + name, &markdown)) {
      status = 1;
      continue;
    }
    const std::string out_path =
        out_dir + "/" + name.substr(0, name.size() - 3) + ".html";
    std::ofstream out(out_path, std::ios::binary);
    out << render(markdown);
    if (!out) status = 1;
  }
  closedir(dir);
  return status;
}

int render_batch(std::string (*answer)(const std::string&)) {
  std::string all((std::istreambuf_iterator<char>(std::cin)),
                  std::istreambuf_iterator<char>());
  size_t pos = 0;
  std::string out;
  while (pos < all.size()) {
    const size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) return 1;
    const size_t length = std::strtoul(all.c_str() + pos, nullptr, 10);
    pos = nl + 1;
    if (pos + length > all.size()) return 1;
    const std::string html = answer(all.substr(pos, length));
    pos += length;
    out += std::to_string(html.size());
    out += '\n';
    out += html;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc >= 2 && std::strcmp(argv[1], "--gfm") == 0) {
    flavor = tidymark::Flavor::Gfm;
    --argc;
    ++argv;
  }
  if (argc == 4 && std::strcmp(argv[1], "--dir") == 0) {
    return render_dir(argv[2], argv[3]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--batch") == 0) {
    return render_batch(render);
  }
  if (argc == 2 && std::strcmp(argv[1], "--meaning") == 0) {
    return render_batch(meaning);
  }
  if (argc == 2 && std::strcmp(argv[1], "--kept") == 0) {
    return render_batch(kept);
  }
  if (argc == 2 && std::strcmp(argv[1], "--ladder") == 0) {
    return render_batch(ladder);
  }
  if (argc == 1) {
    std::string markdown((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
    std::cout << render(markdown);
    return 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string markdown;
    if (!read_file(argv[i], &markdown)) {
      std::cerr << "tidymark_render: cannot read " << argv[i] << "\n";
      status = 1;
      continue;
    }
    std::cout << render(markdown);
  }
  return status;
}
