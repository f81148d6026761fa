/*
 * Turns the caller's optional option words into the settings the formatter runs on. Each word goes
 * through one shared, case-folding table search that yields an enum member or nothing, and the
 * resolver replaces nothing with a fixed fallback, so a misspelt word never raises an error.
 */
#include "pipeline/settings.h"

#include <array>
#include <utility>

namespace tidymark {

namespace {

// Option words and the members they name. Matching ignores ASCII case only:
// no other character lower-cases to a letter of these words.
constexpr std::array<std::pair<std::string_view, WrapMode>, 3> kWrapWords{{
    {"always", WrapMode::Always},
    {"never", WrapMode::Never},
    {"preserve", WrapMode::Preserve},
}};
constexpr std::array<std::pair<std::string_view, OrderedListMode>, 2>
    kOrderedListWords{{
        {"ascending", OrderedListMode::Ascending},
        {"one", OrderedListMode::One},
    }};
constexpr std::array<std::pair<std::string_view, Flavor>, 2> kFlavorWords{{
    {"commonmark", Flavor::CommonMark},
    {"gfm", Flavor::Gfm},
}};

// Folds only `text`, so the table words must be lower case: "GFM" matches "gfm", but a table entry
// "GFM" would match nothing. Spaces are not trimmed, so "gfm " fails on size.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

template <typename Table>
auto lookup(const Table& table, std::string_view text)
    -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [word, member] : table) {
    if (equals_ignoring_ascii_case(text, word)) return member;
  }
  return std::nullopt;
}

}  // namespace

std::optional<WrapMode> parse_wrap_mode(std::string_view word) {
  return lookup(kWrapWords, word);
}

std::optional<OrderedListMode> parse_ordered_list_mode(std::string_view word) {
  return lookup(kOrderedListWords, word);
}

std::optional<Flavor> parse_flavor(std::string_view word) {
  return lookup(kFlavorWords, word);
}

FormatSettings resolve_settings(const FormatOptions* options) {
  FormatSettings settings;
  if (options == nullptr) return settings;
  // Copied without a range check, 0 included.
  if (options->width) settings.width = *options->width;
  if (options->wrap) {
    // An absent word keeps the FormatSettings initial value, while an unrecognised one, even an
    // empty string, gets the fallback named here; changing one default does not change the other.
    settings.wrap_mode = parse_wrap_mode(*options->wrap).value_or(WrapMode::Preserve);
  }
  if (options->ordered_list) {
    settings.ordered_list_mode = parse_ordered_list_mode(*options->ordered_list)
                                     .value_or(OrderedListMode::Ascending);
  }
  if (options->flavor) {
    settings.flavor = parse_flavor(*options->flavor).value_or(Flavor::CommonMark);
  }
  return settings;
}

}  // namespace tidymark
