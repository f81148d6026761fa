// The error value of the Node-API layer: what every failing reader, builder
// or call step hands to the one place that throws.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tidymark::napi {

/// A failure on the way between JavaScript and the core: a host status, a
/// message and optionally a held JavaScript exception.
class ErrorValue {
 public:
  /// Makes an error value from a host status and a message.
  ErrorValue(napi_status status, std::string message);
  /// Makes an error value that holds a JavaScript exception by reference.
  ErrorValue(napi_env env, napi_status status, std::string message,
             napi_ref held);
  ErrorValue(ErrorValue&& other) noexcept;
  ErrorValue& operator=(ErrorValue&& other) noexcept;
  ErrorValue(const ErrorValue&) = delete;
  ErrorValue& operator=(const ErrorValue&) = delete;
  /// Releases the held reference, if one is still held.
  ~ErrorValue();

  /// Returns the host status, possibly one outside the published range.
  napi_status status() const { return status_; }
  /// Returns the message text.
  const std::string& message() const { return message_; }
  /// Appends a suffix such as " on FormatOptions.width" to the message.
  void append_to_message(const std::string& suffix) { message_ += suffix; }
  /// Hands over the held reference (null when none); the caller releases it.
  napi_ref take_held() {
    napi_ref held = held_;
    held_ = nullptr;
    return held;
  }

 private:
  napi_env env_ = nullptr;
  napi_status status_;
  std::string message_;
  napi_ref held_ = nullptr;
};

/// The outcome of a step: nothing on success, else the error value.
using MaybeError = std::optional<ErrorValue>;

/// Returns the name of a status ("StringExpected"), "Unknown" outside 0 to 22.
const char* status_name(napi_status status);

/// Returns nothing when `status` is napi_ok, else an error value with it.
MaybeError check(napi_status status, const char* message);

/// Returns nothing when `status` is napi_ok, else the error value (or the
/// message for one) that `make_error(status)` builds only then.
template <typename MakeError>
MaybeError check_with(napi_status status, MakeError make_error) {
  if (status == napi_ok) return std::nullopt;
  if constexpr (std::is_same_v<decltype(make_error(status)), ErrorValue>) {
    return make_error(status);
  } else {
    return ErrorValue(status, make_error(status));
  }
}

/// Throws the error value into the environment; a pending exception wins.
void throw_error_value(napi_env env, ErrorValue error);

}  // namespace tidymark::napi
