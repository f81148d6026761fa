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
  return [key, record](napi_status) {
    return std::string("Failed to create the `") + key + "` property of " +
           record;
  };
}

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

MaybeError buffer_to_js(napi_env env, std::string* text, napi_value* out) {
  return check(create_string_from(env, text, out), kResultMessage);
}

MaybeError boolean_to_js(napi_env env, bool value, napi_value* out) {
  return check(napi_get_boolean(env, value, out), kResultMessage);
}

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
  if (auto error =
          set_boolean(env, object, "changed", result.changed, "FormatResult"))
    return error;
  *out = object;
  return std::nullopt;
}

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

MaybeError file_results_to_js(napi_env env, std::vector<FileResult> results,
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
  *out = array;
  return std::nullopt;
}

}  // namespace tidymark::napi
