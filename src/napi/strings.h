// Making JavaScript strings from the core's UTF-8 results as cheaply as the
// host allows.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "napi/error_value.h"

namespace tidymark::napi {

/// Creates a JavaScript string holding exactly the UTF-8 text (an embedded
/// NUL included), taking the text over; returns the host's status.
napi_status create_string(napi_env env, std::string text, napi_value* out);
/// Creates a JavaScript string like create_string from `*text`, which it
/// may take over (a large result) or write over; a buffer left to the
/// caller keeps its memory for the next call.
napi_status create_string_from(napi_env env, std::string* text,
                               napi_value* out);

/// Returns the most UTF-8 bytes a string result may have before it is
/// certainly too long for a JavaScript string, for the result of formatting
/// a text that is all ASCII (`ascii`) or not.
size_t result_byte_limit(bool ascii);
/// Tells whether UTF-8 text fits in a JavaScript string.
bool fits_in_string(std::string_view text);
/// Returns the error for a formatted text too long for a JavaScript string.
ErrorValue too_long_for_string();

}  // namespace tidymark::napi
