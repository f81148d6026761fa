#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formatter/settings.h"
#include "parser/flavor.h"
#include "pipeline/options.h"

namespace tidymark {

/// Returns the wrap mode an option word names (ASCII case-insensitive).
std::optional<WrapMode> parse_wrap_mode(std::string_view word);
/// Returns the ordered-list mode an option word names (ASCII case-insensitive).
std::optional<OrderedListMode> parse_ordered_list_mode(std::string_view word);
/// Returns the Markdown flavour an option word names (ASCII case-insensitive).
std::optional<Flavor> parse_flavor(std::string_view word);
/// Returns the settings for the options, with defaults for what is absent or
/// unrecognised.
FormatSettings resolve_settings(const FormatOptions* options);

}  // namespace tidymark
