// Building the JavaScript values handed back by the five functions. Strings
// go to the host with their byte length, so embedded NUL characters survive.
#include <utility>

#include "napi/strings.h"
#include "napi/values.h"

namespace tidymark::napi {

namespace {

constexpr const char* kResultMessage =
    "Failed to convert the result into a JavaScript value";

// Makes the message for a property of a result that could not be created.
auto property_failure(const char* key, const char* record) {
  // check_with calls this on failure alone, so a property that is set builds no message. With key
  // "path" and record "FileResult" it reads "Failed to create the `path` property of FileResult".
  return [key, record](napi_status) {
    return std::string("Failed to create the `") + key + "` property of " +
           record;
  };
}

// Makes the value first and then sets it under `key`. A failure of either step gives the same
// message, so only the status may tell them apart. `key` must end in NUL, as
// napi_set_named_property takes no length.
MaybeError set_string(napi_env env, napi_value object, const char* key,
                      std::string text, const char* record) {
  napi_value value = nullptr;
  if (auto error = check_with(create_string(env, std::move(text), &value),
                              property_failure(key, record)))
    return error;
  return check_with(napi_set_named_property(env, object, key, value),
                    property_failure(key, record));
}

MaybeError set_boolean(napi_env env, napi_value object, const char* key,
                       bool flag, const char* record) {
  napi_value value = nullptr;
  if (auto error = check_with(napi_get_boolean(env, flag, &value),
                              property_failure(key, record)))
    return error;
  return check_with(napi_set_named_property(env, object, key, value),
                    property_failure(key, record));
}

}  // namespace

MaybeError string_to_js(napi_env env, std::string text, napi_value* out) {
  return check(create_string(env, std::move(text), out), kResultMessage);
}

// Takes a pointer, so the text is not moved into a parameter and the caller keeps its string
// object. format_markdown_callback passes the result buffer that its thread reuses.
MaybeError buffer_to_js(napi_env env, std::string* text, napi_value* out) {
  return check(create_string_from(env, text, out), kResultMessage);
}

MaybeError boolean_to_js(napi_env env, bool value, napi_value* out) {
  return check(napi_get_boolean(env, value, out), kResultMessage);
}

// A non-null `content` is a JavaScript string the caller already holds, the argument itself when
// formatting left it unchanged. It is set as it is, and `result.content` is then ignored. `*out`
// is written only once both properties are in place, so a failure leaves it untouched.
MaybeError format_result_to_js(napi_env env, FormatResult result,
                               napi_value content, napi_value* out) {
  napi_value object = nullptr;
  if (auto error = check(napi_create_object(env, &object),
                         "Failed to create the FormatResult object"))
    return error;
  if (content == nullptr) {
    if (auto error = set_string(env, object, "content",
                                std::move(result.content), "FormatResult"))
      return error;
  } else if (auto error = check_with(
                 napi_set_named_property(env, object, "content", content),
                 property_failure("content", "FormatResult"))) {
    return error;
  }
  // The move above takes from `content` alone, so `changed` can still be read.
  if (auto error =
          set_boolean(env, object, "changed", result.changed, "FormatResult"))
    return error;
  *out = object;
  return std::nullopt;
}

// Taken by value so that the strings of the record can be moved out; file_results_to_js moves each
// record in.
MaybeError file_result_to_js(napi_env env, FileResult result, napi_value* out) {
  napi_value object = nullptr;
  if (auto error = check(napi_create_object(env, &object),
                         "Failed to create the FileResult object"))
    return error;
  if (auto error =
          set_string(env, object, "path", std::move(result.path), "FileResult"))
    return error;
  if (auto error =
          set_boolean(env, object, "changed", result.changed, "FileResult"))
    return error;
  // No error means no `error` key at all, not an undefined one.
  if (result.error) {
    if (auto error = set_string(env, object, "error", std::move(*result.error),
                                "FileResult"))
      return error;
  }
  *out = object;
  return std::nullopt;
}

namespace {

const char* warning_kind_name(FileWarningKind kind) {
  switch (kind) {
    case FileWarningKind::LinkOutside:
      return "linkOutside";
    case FileWarningKind::DefaultExclusion:
      return "defaultExclusion";
    case FileWarningKind::NotRegularFile:
      return "notRegularFile";
    case FileWarningKind::UnsafeFormat:
      return "unsafeFormat";
  }
  // Reached only by a value outside the four cases. A kind added to the enum without a case above
  // would be reported under this name.
  return "linkOutside";
}

// Builds the `{ kind, path, message[, target][, name] }` object of one
// FileWarning.
MaybeError file_warning_to_js(napi_env env, FileWarning warning,
                              napi_value* out) {
  constexpr const char* kRecord = "FileWarning";
  napi_value object = nullptr;
  if (auto error = check(napi_create_object(env, &object),
                         "Failed to create the FileWarning object"))
    return error;
  if (auto error = set_string(env, object, "kind",
                              warning_kind_name(warning.kind), kRecord))
    return error;
  if (auto error =
          set_string(env, object, "path", std::move(warning.path), kRecord))
    return error;
  if (auto error = set_string(env, object, "message",
                              std::move(warning.message), kRecord))
    return error;
  // As with `error` of a FileResult, the key is left out when the optional holds nothing. An
  // optional holding an empty string still sets it.
  if (warning.target) {
    if (auto error = set_string(env, object, "target",
                                std::move(*warning.target), kRecord))
      return error;
  }
  if (warning.name) {
    if (auto error =
            set_string(env, object, "name", std::move(*warning.name), kRecord))
      return error;
  }
  *out = object;
  return std::nullopt;
}

// Puts the warnings on the result array as `warnings`, a property that is
// not enumerable, so that the array still compares, spreads and serialises
// as the plain list of FileResults.
MaybeError attach_warnings(napi_env env, std::vector<FileWarning> warnings,
                           napi_value array) {
  // An empty list is attached too, so a script can read `warnings.length` without first testing
  // for the property.
  napi_value list = nullptr;
  if (auto error =
          check(napi_create_array_with_length(env, warnings.size(), &list),
                "Failed to create the array of FileWarnings"))
    return error;
  for (size_t i = 0; i < warnings.size(); ++i) {
    napi_value element = nullptr;
    if (auto error = file_warning_to_js(env, std::move(warnings[i]), &element))
      return error;
    // napi_set_element takes a 32-bit index, hence the cast. Counting starts at 0, so a failure on
    // the third warning reads "Failed to store FileWarning `2`".
    if (auto error = check_with(
            napi_set_element(env, list, static_cast<uint32_t>(i), element),
            [i](napi_status) {
              return "Failed to store FileWarning `" + std::to_string(i) + "`";
            }))
      return error;
  }
  // Zeroing leaves the name handle, method, getter and setter null, so the host goes by `utf8name`
  // and defines a plain data property holding `list`.
  napi_property_descriptor property = {};
  property.utf8name = "warnings";
  property.value = list;
  // Leaving out napi_enumerable keeps the property from Object.keys and for-in loops;
  // napi_set_named_property would have made it enumerable.
  property.attributes =
      static_cast<napi_property_attributes>(napi_writable | napi_configurable);
  return check(napi_define_properties(env, array, 1, &property),
               "Failed to create the `warnings` property of the FileResults");
}

}  // namespace

// Element i of the array is made from results[i], so the order of the core is kept. The first
// failure, in a result or in a warning, ends the build with `*out` unset, so the script gets the
// whole list or an exception and not a part of it.
MaybeError file_results_to_js(napi_env env, std::vector<FileResult> results,
                              std::vector<FileWarning> warnings,
                              napi_value* out) {
  napi_value array = nullptr;
  if (auto error =
          check(napi_create_array_with_length(env, results.size(), &array),
                "Failed to create the array of FileResults"))
    return error;
  for (size_t i = 0; i < results.size(); ++i) {
    napi_value element = nullptr;
    if (auto error = file_result_to_js(env, std::move(results[i]), &element))
      return error;
    if (auto error = check_with(
            napi_set_element(env, array, static_cast<uint32_t>(i), element),
            [i](napi_status) {
              return "Failed to store FileResult `" + std::to_string(i) + "`";
            }))
      return error;
  }
  if (auto error = attach_warnings(env, std::move(warnings), array))
    return error;
  *out = array;
  return std::nullopt;
}

}  // namespace tidymark::napi
