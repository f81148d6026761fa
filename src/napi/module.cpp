// The module entry and the five exported functions. Every callback has the
// same shape: read the arguments into plain records, call the core, build
// the result, or throw one error value. Nothing is kept between calls or
// per environment, so the module loads in any number of worker threads.
#include <node_api.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/files.h"
#include "napi/error_value.h"
#include "napi/values.h"
#include "pipeline/pipeline.h"

namespace tidymark::napi {

namespace {

// The callbacks read the text or patterns and the optional options; any
// further arguments are ignored.
constexpr size_t kArgumentCount = 2;

using Arguments = std::array<napi_value, kArgumentCount>;

// Runs one call: reads the arguments, then `body`, which fills `*result` or
// returns the error value that is thrown instead.
template <typename Body>
napi_value run_call(napi_env env, napi_callback_info info, Body body) {
  Arguments args{};
  size_t argc = kArgumentCount;
  napi_value result = nullptr;
  MaybeError error =
      check(napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr),
            "Failed to initialize napi function call.");
  if (!error) error = body(args, &result);
  if (error) {
    throw_error_value(env, std::move(*error));
    return nullptr;
  }
  return result;
}

const FormatOptions* pointer_to(const std::optional<FormatOptions>& options) {
  return options ? &*options : nullptr;
}

const FileOptions* pointer_to(const std::optional<FileOptions>& options) {
  return options ? &*options : nullptr;
}

napi_value check_files_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::vector<std::string> patterns;
    std::optional<FileOptions> options;
    if (auto error = read_text_list(env, args[0], &patterns)) return error;
    if (auto error = read_file_options(env, args[1], &options)) return error;
    return file_results_to_js(
        env, tidymark::check_files(patterns, pointer_to(options)), result);
  });
}

napi_value format_files_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::vector<std::string> patterns;
    std::optional<FileOptions> options;
    if (auto error = read_text_list(env, args[0], &patterns)) return error;
    if (auto error = read_file_options(env, args[1], &options)) return error;
    return file_results_to_js(
        env, tidymark::format_files(patterns, pointer_to(options)), result);
  });
}

napi_value check_markdown_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::string text;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    return boolean_to_js(
        env, tidymark::check_markdown(text, pointer_to(options)), result);
  });
}

napi_value format_markdown_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::string text;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    return string_to_js(
        env, tidymark::format_markdown(text, pointer_to(options)), result);
  });
}

napi_value format_markdown_with_result_callback(napi_env env,
                                                napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::string text;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    return format_result_to_js(
        env, tidymark::format_markdown_with_result(text, pointer_to(options)),
        result);
  });
}

struct Export {
  std::string_view js_name;
  const char* native_name;
  napi_callback callback;
};

// In this order the functions appear on the exports object.
constexpr std::array<Export, 5> kExports = {{
    {"checkFiles", "check_files", check_files_callback},
    {"formatFiles", "format_files", format_files_callback},
    {"checkMarkdown", "check_markdown", check_markdown_callback},
    {"formatMarkdown", "format_markdown", format_markdown_callback},
    {"formatMarkdownWithResult", "format_markdown_with_result",
     format_markdown_with_result_callback},
}};

// A failed row throws and the others are still registered; the host reports
// the pending exception to whoever loaded the module.
napi_value register_exports(napi_env env, napi_value exports) {
  for (const Export& row : kExports) {
    napi_value function = nullptr;
    if (auto error = check_with(
            napi_create_function(env, row.js_name.data(), row.js_name.size(),
                                 row.callback, nullptr, &function),
            [&row](napi_status) {
              return std::string("Failed to register function `") +
                     row.native_name + "`";
            })) {
      throw_error_value(env, std::move(*error));
      continue;
    }
    const std::string js_name(row.js_name);
    if (auto error = check_with(
            napi_set_named_property(env, exports, js_name.c_str(), function),
            [&js_name](napi_status) {
              return "Failed to register export `" + js_name + "`";
            }))
      throw_error_value(env, std::move(*error));
  }
  return exports;
}

}  // namespace

}  // namespace tidymark::napi

NAPI_MODULE_INIT() { return tidymark::napi::register_exports(env, exports); }
