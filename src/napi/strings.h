// Making JavaScript strings from the core's UTF-8 results as cheaply as the
// host allows.
#pragma once

#include <node_api.h>

#include <string>

namespace tidymark::napi {

/// Creates a JavaScript string holding exactly the UTF-8 text (an embedded
/// NUL included), taking the text over; returns the host's status.
napi_status create_string(napi_env env, std::string text, napi_value* out);
/// Creates a JavaScript string like create_string from `*text`, which it
/// may take over (a large result) or write over; a buffer left to the
/// caller keeps its memory for the next call.
napi_status create_string_from(napi_env env, std::string* text,
                               napi_value* out);

}  // namespace tidymark::napi
