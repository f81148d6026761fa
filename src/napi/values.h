// Readers that turn JavaScript arguments into the core's plain records, and
// builders that turn the core's results back into JavaScript values. Nothing
// here throws: every failure comes back as an error value.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <vector>

#include "napi/error_value.h"
#include "pipeline/options.h"

namespace tidymark::napi {

/// Reads a JavaScript string as UTF-8 with its exact byte length.
MaybeError read_string(napi_env env, napi_value value, std::string* out);
/// What reading a string found out about it on the way.
struct StringFacts {
  // A lone surrogate became U+FFFD, so the text read is not the string.
  bool replaced = false;
  // Every unit was ASCII, so the text has as many bytes as the string units.
  bool ascii = false;
};

/// Reads a JavaScript string like read_string and tells what it found.
MaybeError read_string(napi_env env, napi_value value, std::string* out,
                       StringFacts* facts);
/// Reads an array of strings, in array order.
MaybeError read_text_list(napi_env env, napi_value value,
                          std::vector<std::string>* out);
/// Reads the options of the string functions; undefined and null give none.
MaybeError read_format_options(napi_env env, napi_value value,
                               std::optional<FormatOptions>* out);
/// Reads the options of the file functions; undefined and null give none.
MaybeError read_file_options(napi_env env, napi_value value,
                             std::optional<FileOptions>* out);

/// Creates a JavaScript string from UTF-8 text with its exact byte length.
MaybeError string_to_js(napi_env env, std::string text, napi_value* out);
/// Creates a JavaScript string like string_to_js from `*text`, which it may
/// take over or write over (see create_string_from).
MaybeError buffer_to_js(napi_env env, std::string* text, napi_value* out);
/// Creates a JavaScript boolean.
MaybeError boolean_to_js(napi_env env, bool value, napi_value* out);
/// Builds the `{ content, changed }` object of a FormatResult; `content`,
/// when not null, is a string equal to the result's text and used as it is.
MaybeError format_result_to_js(napi_env env, FormatResult result,
                               napi_value content, napi_value* out);
/// Builds the `{ path, changed[, error] }` object of one FileResult.
MaybeError file_result_to_js(napi_env env, FileResult result, napi_value* out);
/// Builds the array of FileResult objects with its `warnings`, taking both
/// lists over.
MaybeError file_results_to_js(napi_env env, std::vector<FileResult> results,
                              std::vector<FileWarning> warnings,
                              napi_value* out);

}  // namespace tidymark::napi
