// Runs the formatter case files in test/cases: each case names its options,
// an input and the expected output, or only that the output means what the
// input means. Every output must also be a fixed point under the same
// options, and one the check accepts.
//
// File format, one case after another:
//   === name of the case
//   options: wrap=always width=10 list=one flavor=gfm   (optional line)
//   --- input                                  ("--- input noeol": no final
//   ...lines...                                 line feed after the input)
//   --- output
//   ...lines...
// or, in place of the output section,
//   --- same meaning
// which asks that the output has the input's meaning signature (the
// normalised HTML the tests judge meaning by) and that formatting did not
// fall back to the input because its own output would have meant
// something else. Lines before the first case, and after a "same meaning"
// line, are comments. One empty line separates a case from the next and is
// not part of its output. Inside input and output, "␣" stands for a space
// and "␉" for a tab (for trailing white space that editors would strip),
// "\u{XXXX}" for any code point and "\x{HH}" for a byte (text that is not
// UTF-8). test/support/case_file.js reads and writes the same format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meaning/meaning.h"
#include "parser/front_matter.h"
#include "parser/parser.h"
#include "pipeline/options.h"
#include "pipeline/pipeline.h"
#include "pipeline/settings.h"

namespace tidymark {
namespace {

struct Case {
  std::string file;
  int line = 0;
  std::string name;
  FormatSettings settings;
  FileOptions options;  // the same settings, as the options that name them
  std::string input;
  std::string output;
  bool same_meaning = false;  // only the meaning is asked for
};

std::string encode_utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// Turns the visible stand-ins of a section line into the bytes they mean.
std::string decode_line(const std::string& line) {
  static const std::string kSpace = "\u2423";
  static const std::string kTab = "\u2409";
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line.compare(i, kSpace.size(), kSpace) == 0) {
      out.push_back(' ');
      i += kSpace.size();
    } else if (line.compare(i, kTab.size(), kTab) == 0) {
      out.push_back('\t');
      i += kTab.size();
    } else if (line.compare(i, 3, "\\x{") == 0 &&
               line.find('}', i) != std::string::npos) {
      const size_t close = line.find('}', i);
      out.push_back(static_cast<char>(
          std::stoul(line.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close + 1;
    } else if (line.compare(i, 3, "\\u{") == 0 &&
               line.find('}', i) != std::string::npos) {
      const size_t close = line.find('}', i);
      out += encode_utf8(static_cast<uint32_t>(
          std::stoul(line.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close + 1;
    } else {
      out.push_back(line[i++]);
    }
  }
  return out;
}

void apply_options(const std::string& text, FormatSettings* settings,
                   FileOptions* options) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    ASSERT_NE(eq, std::string::npos) << "option without '=': " << word;
    const std::string key = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    if (key == "wrap") {
      auto mode = parse_wrap_mode(value);
      ASSERT_TRUE(mode.has_value()) << value;
      settings->wrap_mode = *mode;
      options->wrap = value;
    } else if (key == "width") {
      settings->width = static_cast<uint32_t>(std::stoul(value));
      options->width = settings->width;
    } else if (key == "list") {
      auto mode = parse_ordered_list_mode(value);
      ASSERT_TRUE(mode.has_value()) << value;
      settings->ordered_list_mode = *mode;
      options->ordered_list = value;
    } else if (key == "flavor") {
      auto flavor = parse_flavor(value);
      ASSERT_TRUE(flavor.has_value()) << value;
      settings->flavor = *flavor;
      options->flavor = value;
    } else {
      FAIL() << "unknown option " << key;
    }
  }
}

std::vector<Case> read_cases(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Case> cases;
  enum class Section { None, Input, Output } section = Section::None;
  bool input_noeol = false;
  std::string line;
  int number = 0;
  auto finish_case = [&] {
    if (cases.empty()) return;
    Case& c = cases.back();
    if (input_noeol && !c.input.empty()) c.input.pop_back();
    // The one empty line that separates a case from the next is no part of
    // its output.
    std::string& last = c.output;
    if (last == "\n" ||
        (last.size() >= 2 && last.compare(last.size() - 2, 2, "\n\n") == 0)) {
      last.pop_back();
    }
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("=== ", 0) == 0) {
      finish_case();
      Case c;
      c.file = path.filename().string();
      c.line = number;
      c.name = line.substr(4);
      cases.push_back(c);
      section = Section::None;
      input_noeol = false;
    } else if (cases.empty()) {
      continue;  // comments before the first case
    } else if (section == Section::None && line.rfind("options:", 0) == 0) {
      apply_options(line.substr(8), &cases.back().settings,
                    &cases.back().options);
    } else if (line == "--- input" || line == "--- input noeol") {
      section = Section::Input;
      input_noeol = line == "--- input noeol";
    } else if (line == "--- output") {
      section = Section::Output;
    } else if (line == "--- same meaning") {
      section = Section::None;
      cases.back().same_meaning = true;
    } else if (section == Section::Input) {
      cases.back().input += decode_line(line) + "\n";
    } else if (section == Section::Output) {
      cases.back().output += decode_line(line) + "\n";
    }
  }
  finish_case();
  return cases;
}

std::vector<std::string> case_files() {
  std::vector<std::string> files;
  const std::filesystem::path dir =
      std::filesystem::path(TIDYMARK_SOURCE_DIR) / "test" / "cases";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".txt") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The byte order mark and front matter, which must come back as they are,
// followed by the meaning signature of the body.
std::string body_meaning(const std::string& text, Flavor flavor) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view rest = text;
  std::string out;
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    rest.remove_prefix(kByteOrderMark.size());
    out.append(kByteOrderMark);
  }
  const FrontMatterSplit split = split_front_matter(rest);
  if (split.block) out.append(*split.block);
  const Document doc = parse_document_body(split.body, flavor);
  out.append(meaning_text(split.body, doc));
  return out;
}

std::string visible(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ') {
      out += "\u00B7";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class CaseFile : public testing::TestWithParam<std::string> {};

TEST_P(CaseFile, FormatsEachCaseAndItsOutputIsAFixedPoint) {
  const std::vector<Case> cases = read_cases(GetParam());
  ASSERT_FALSE(cases.empty()) << "no cases in " << GetParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
    if (c.same_meaning) {
      bool fell_back = false;
      const std::string out =
          format_file_content(c.input, &c.options, &fell_back);
      EXPECT_FALSE(fell_back)
          << "the formatted text would not have meant the same";
      // Meaning is read in the case's flavour (a single tilde is
      // strikethrough only in GitHub Flavored Markdown).
      const Flavor flavor = resolve_settings(&c.options).flavor;
      EXPECT_EQ(body_meaning(out, flavor), body_meaning(c.input, flavor))
          << "formatted to:\n" << visible(out);
      EXPECT_EQ(format_file_content(out, &c.options), out)
          << "the output is not a fixed point";
      EXPECT_TRUE(check_markdown(out, &c.options))
          << "the check does not accept the output";
      continue;
    }
    const std::string out = format_document(c.input, c.settings);
    EXPECT_EQ(out, c.output) << "got:\n"
                             << visible(out) << "expected:\n"
                             << visible(c.output);
    EXPECT_EQ(format_document(c.output, c.settings), c.output)
        << "the expected output is not a fixed point";
  }
}

std::string file_test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, testing::ValuesIn(case_files()),
                         file_test_name);

}  // namespace
}  // namespace tidymark
