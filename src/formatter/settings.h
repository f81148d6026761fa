// The settings the formatter writes under, resolved from the options by the
// pipeline (pipeline/settings.h). Kept here so that the formatter depends on
// nothing of the pipeline.
#pragma once

#include <cstdint>

#include "parser/flavor.h"

namespace tidymark {

enum class WrapMode : uint8_t { Always, Never, Preserve };
enum class OrderedListMode : uint8_t { Ascending, One };

/// The resolved settings of one call.
struct FormatSettings {
  uint32_t width = 80;
  WrapMode wrap_mode = WrapMode::Preserve;
  OrderedListMode ordered_list_mode = OrderedListMode::Ascending;
  Flavor flavor = Flavor::CommonMark;
};

}  // namespace tidymark
