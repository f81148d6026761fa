/*
 * Carries a failed host status from the step where it arose to a single throw. An ErrorValue
 * travels by move, so a held exception reference has one owner and is released once, by the
 * destructor or by whoever takes it. When it is thrown, an exception already pending comes first,
 * then a held Error object, and otherwise a new Error made from the status name and the message.
 */
#include <array>
#include <utility>

#include "napi/error_value.h"

namespace tidymark::napi {

namespace {

// Indexed by napi_status value, as published in js_native_api_types.h. Newer
// hosts may return statuses past the end; those are named "Unknown".
constexpr std::array<const char*, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

// Creates and throws an Error with a `code`; if even that fails there is
// nothing left to report with, and the call returns no value.
void throw_coded_error(napi_env env, napi_status status,
                       const std::string& message) {
  const char* name = status_name(status);
  napi_value code = nullptr;
  napi_value text = nullptr;
  napi_value error = nullptr;
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &code) != napi_ok)
    return;
  if (napi_create_string_utf8(env, message.data(), message.size(), &text) !=
      napi_ok)
    return;
  if (napi_create_error(env, code, text, &error) != napi_ok) return;
  napi_throw(env, error);
}

}  // namespace

ErrorValue::ErrorValue(napi_status status, std::string message)
    : status_(status), message_(std::move(message)) {}

ErrorValue::ErrorValue(napi_env env, napi_status status, std::string message,
                       napi_ref held)
    : env_(env), status_(status), message_(std::move(message)), held_(held) {}

// Emptying `other` through take_held leaves its destructor nothing to release.
ErrorValue::ErrorValue(ErrorValue&& other) noexcept
    : env_(other.env_),
      status_(other.status_),
      message_(std::move(other.message_)),
      held_(other.take_held()) {}

ErrorValue& ErrorValue::operator=(ErrorValue&& other) noexcept {
  // Without this test, self-assignment would delete the reference and then keep its dead handle.
  if (this != &other) {
    if (held_ != nullptr) napi_delete_reference(env_, held_);
    env_ = other.env_;
    status_ = other.status_;
    message_ = std::move(other.message_);
    held_ = other.take_held();
  }
  return *this;
}

ErrorValue::~ErrorValue() {
  if (held_ != nullptr) napi_delete_reference(env_, held_);
}

const char* status_name(napi_status status) {
  // A negative status turns into a huge index, so one bound is enough: 22 gives
  // "NoExternalBuffersAllowed" and 23 gives "Unknown".
  const auto index = static_cast<size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : "Unknown";
}

MaybeError check(napi_status status, const char* message) {
  if (status == napi_ok) return std::nullopt;
  return ErrorValue(status, message);
}

void throw_error_value(napi_env env, ErrorValue error) {
  // The exception a getter or trap threw is already on its way out.
  if (error.status() == napi_pending_exception) return;

  bool pending = false;
  // An exception can be pending under another status, as when an earlier row of register_exports
  // has failed. It is thrown again and `error` is dropped.
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok)
      napi_throw(env, exception);
    return;
  }

  if (napi_ref held = error.take_held()) {
    napi_value value = nullptr;
    const bool got = napi_get_reference_value(env, held, &value) == napi_ok &&
                     value != nullptr;
    // `error` gave up the reference in take_held, so it must be deleted here whether or not the
    // value was read.
    napi_delete_reference(env, held);
    bool is_error = false;
    // A held value that is not an Error object falls through to the coded error below.
    if (got && napi_is_error(env, value, &is_error) == napi_ok && is_error) {
      napi_throw(env, value);
      return;
    }
  }

  throw_coded_error(env, error.status(), error.message());
}

}  // namespace tidymark::napi
