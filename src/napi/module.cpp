// The module entry and the five exported functions. Every callback has the
// same shape: read the arguments into plain records, call the core, build
// the result, or throw one error value. No JavaScript value is kept between
// calls or per environment (only each thread's reusable buffers), so the
// module loads in any number of worker threads.
#include <node_api.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/files.h"
#include "napi/error_value.h"
#include "napi/strings.h"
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

// Tells whether the result is the argument itself: equal to the text read
// from it, and that text is the argument's own (`replaced` says a lone
// surrogate of the argument was read as U+FFFD, which the result then holds
// in its place). Then the argument is handed back, which costs no
// conversion.
bool argument_is_result(std::string_view text, bool replaced,
                        std::string_view result) {
  return !replaced && result == text;
}

// A result buffer past this size is given back once a call fills less than
// a quarter of it, as read_string does with the text's buffer, so that one
// huge result does not keep its memory for the small ones after it.
constexpr size_t kKeptResultBytes = size_t{8} << 20;
constexpr size_t kResultOversizeFactor = 4;

// Lends the calling thread's buffers for the text and the result of a
// string call, so that call after call reuses warm memory (read_string
// gives back a text buffer that has grown far beyond what a call needs).
// While they are lent, an option getter may call into the module again on
// the same thread; that call gets buffers of its own.
class TextLease {
 public:
  TextLease() {
    Held& held = thread_held();
    if (!held.lent) {
      held.lent = true;
      text_ = &held.text;
      result_ = &held.result;
    }
  }
  ~TextLease() {
    if (result_->capacity() > kKeptResultBytes &&
        result_->capacity() / kResultOversizeFactor > result_->size()) {
      std::string().swap(*result_);
    }
    if (text_ != &own_) thread_held().lent = false;
  }
  TextLease(const TextLease&) = delete;
  TextLease& operator=(const TextLease&) = delete;
  std::string& text() { return *text_; }
  std::string& result() { return *result_; }

 private:
  struct Held {
    std::string text;
    std::string result;
    bool lent = false;
  };
  static Held& thread_held() {
    thread_local Held held;
    return held;
  }
  std::string own_;
  std::string own_result_;
  std::string* text_ = &own_;
  std::string* result_ = &own_result_;
};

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
    std::vector<FileWarning> warnings;
    std::vector<FileResult> results =
        tidymark::check_files(patterns, pointer_to(options), &warnings);
    return file_results_to_js(env, std::move(results), std::move(warnings),
                              result);
  });
}

napi_value format_files_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    std::vector<std::string> patterns;
    std::optional<FileOptions> options;
    if (auto error = read_text_list(env, args[0], &patterns)) return error;
    if (auto error = read_file_options(env, args[1], &options)) return error;
    std::vector<FileWarning> warnings;
    std::vector<FileResult> results =
        tidymark::format_files(patterns, pointer_to(options), &warnings);
    return file_results_to_js(env, std::move(results), std::move(warnings),
                              result);
  });
}

napi_value check_markdown_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    TextLease lease;
    std::string& text = lease.text();
    StringFacts facts;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text, &facts)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    // A string with a lone surrogate never comes back as it was: the result
    // holds U+FFFD in its place.
    return boolean_to_js(
        env,
        !facts.replaced && tidymark::check_markdown(text, pointer_to(options)),
        result);
  });
}

napi_value format_markdown_callback(napi_env env, napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    TextLease lease;
    std::string& text = lease.text();
    StringFacts facts;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text, &facts)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    // The result is written into the thread's buffer too: the host copies
    // all but large results, and the buffer stays for the next call.
    std::string& formatted = lease.result();
    // Formatting stops once the result is certainly too long to hand back.
    if (!tidymark::format_markdown_into(text, pointer_to(options), &formatted,
                                        result_byte_limit(facts.ascii)) ||
        !fits_in_string(formatted)) {
      return MaybeError(too_long_for_string());
    }
    if (argument_is_result(text, facts.replaced, formatted)) {
      *result = args[0];
      return MaybeError{};
    }
    return buffer_to_js(env, &formatted, result);
  });
}

napi_value format_markdown_with_result_callback(napi_env env,
                                                napi_callback_info info) {
  return run_call(env, info, [env](Arguments& args, napi_value* result) {
    TextLease lease;
    std::string& text = lease.text();
    StringFacts facts;
    std::optional<FormatOptions> options;
    if (auto error = read_string(env, args[0], &text, &facts)) return error;
    if (auto error = read_format_options(env, args[1], &options)) return error;
    std::optional<FormatResult> formatted =
        tidymark::format_markdown_with_result(text, pointer_to(options),
                                              result_byte_limit(facts.ascii));
    if (!formatted || !fits_in_string(formatted->content)) {
      return MaybeError(too_long_for_string());
    }
    formatted->changed = formatted->changed || facts.replaced;
    const napi_value same =
        argument_is_result(text, facts.replaced, formatted->content) ? args[0]
                                                                     : nullptr;
    return format_result_to_js(env, std::move(*formatted), same, result);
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
