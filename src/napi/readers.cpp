// Reading JavaScript arguments into records. Values are only type-checked
// and copied: no coercion between types, no interpretation of option words.
#include <cmath>
#include <memory>
#include <utility>

#include "napi/utf.h"
#include "napi/values.h"

namespace tidymark::napi {

namespace {

// Up to this many UTF-16 units a string is copied out as UTF-16 and encoded
// here; longer ones go through the host's UTF-8 conversion, which needs no
// side copy (two bytes a unit) and so keeps the peak memory of huge inputs
// down.
// 64 Mi units takes in a whole documentation tree joined into one text.
constexpr size_t kFastReadMaxUnits = size_t{1} << 26;

// The UTF-16 copy is made in a buffer kept per thread, so that call after
// call reuses warm memory instead of asking the system for fresh pages
// (a large block comes fresh from the system on every allocation). The
// buffer is kept while calls keep needing it: once one needs less than a
// quarter of it, a buffer past 4 Mi units (8 MiB) is given back, so a huge
// text once does not keep its memory held for the small ones after it. The
// same goes for the byte buffer of a call's text (module.cpp).
constexpr size_t kKeptUnitBufferUnits = size_t{1} << 22;

// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two
// units, takes four).
constexpr size_t kMaxUtf8BytesPerUnit = 3;
// Up to this many units after the ASCII start (12 MiB at the most as UTF-8)
// are encoded without counting their length first.
constexpr size_t kUnmeasuredTailMaxUnits = size_t{1} << 22;
constexpr size_t kOversizeFactor = 4;

// The replacement character U+FFFD in UTF-8.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Tells whether a buffer of `capacity` is too large to keep for `need`.
bool oversized(size_t capacity, size_t need) {
  return capacity > kKeptUnitBufferUnits && capacity / kOversizeFactor > need;
}

// Lends the calling thread's UTF-16 buffer, sized for the call. Nothing that
// runs while it is lent can reach JavaScript, so it is never lent twice at
// once.
class UnitScratch {
 public:
  explicit UnitScratch(size_t units) {
    Buffer& b = buffer();
    if (b.capacity < units || oversized(b.capacity, units)) {
      b.units.reset();
      b.units.reset(new char16_t[units]);
      b.capacity = units;
    }
  }
  UnitScratch(const UnitScratch&) = delete;
  UnitScratch& operator=(const UnitScratch&) = delete;
  char16_t* data() { return buffer().units.get(); }

 private:
  struct Buffer {
    std::unique_ptr<char16_t[]> units;
    size_t capacity = 0;
  };
  static Buffer& buffer() {
    thread_local Buffer held;
    return held;
  }
};

const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_boolean:
      return "Boolean";
    case napi_number:
      return "Number";
    case napi_string:
      return "String";
    case napi_symbol:
      return "Symbol";
    case napi_object:
      return "Object";
    case napi_function:
      return "Function";
    case napi_external:
      return "External";
    case napi_bigint:
      return "Unknown";
  }
  return "Unknown";
}

std::string type_name_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "Unknown";
  return type_name(type);
}

// When a host call into JavaScript threw, the exception is taken out of the
// environment and kept in the error value, so it is rethrown in place of the
// conversion error. Primitives cannot be held by reference under Node-API 8;
// those fall back to the conversion error itself.
ErrorValue error_holding_exception(napi_env env, napi_status status,
                                   std::string message) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending)
    return ErrorValue(status, std::move(message));
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok)
    return ErrorValue(status, std::move(message));
  napi_ref held = nullptr;
  if (napi_create_reference(env, exception, 1, &held) != napi_ok)
    return ErrorValue(status, std::move(message));
  return ErrorValue(env, status, std::move(message), held);
}

// Appends the host's string coercion of a number or boolean.
bool append_coerced(napi_env env, napi_value value, std::string* out) {
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, value, &text) != napi_ok) return false;
  std::string coerced;
  if (read_string(env, text, &coerced)) return false;
  out->append(coerced);
  return true;
}

// Appends the text the global JSON.stringify gives for `value`; false when
// a call on the way failed (a thrown exception is then pending).
bool append_json(napi_env env, napi_value value, std::string* out) {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value stringify = nullptr;
  napi_value text = nullptr;
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
      napi_get_named_property(env, json, "stringify", &stringify) != napi_ok ||
      napi_call_function(env, json, stringify, 1, &value, &text) != napi_ok)
    return false;
  // JSON.stringify gives undefined for values it cannot represent.
  napi_valuetype type = napi_undefined;
  std::string json_text;
  if (napi_typeof(env, text, &type) == napi_ok && type == napi_string &&
      !read_string(env, text, &json_text))
    out->append(json_text);
  return true;
}

// Appends "name(..) " for a function, "anonymous" when it has no name.
bool append_function_name(napi_env env, napi_value value, std::string* out) {
  napi_value name = nullptr;
  if (napi_get_named_property(env, value, "name", &name) != napi_ok)
    return false;
  std::string text;
  if (read_string(env, name, &text) || text.empty()) text = "anonymous";
  out->append(text);
  out->append("(..) ");
  return true;
}

// Builds the string conversion message, which describes the value found.
// Building it may run JavaScript (JSON.stringify, a `name` getter); if that
// throws, the error value holds the exception instead.
ErrorValue string_conversion_error(napi_env env, napi_status status,
                                   napi_value value) {
  std::string message = "Expected a string, got ";
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) {
    message += "Unknown";
    return ErrorValue(status, std::move(message));
  }
  bool described = true;
  switch (type) {
    case napi_boolean:
    case napi_number:
      message += type_name(type);
      message += ' ';
      described = append_coerced(env, value, &message);
      message += ' ';
      break;
    case napi_object:
      message += "Object ";
      described = append_json(env, value, &message);
      break;
    case napi_function:
      message += "function ";
      described = append_function_name(env, value, &message);
      break;
    case napi_undefined:
    case napi_null:
    case napi_string:
    case napi_symbol:
    case napi_external:
    case napi_bigint:
      message += type_name(type);
      break;
  }
  if (!described) return error_holding_exception(env, status, message);
  return ErrorValue(status, std::move(message));
}

}  // namespace

MaybeError read_string(napi_env env, napi_value value, std::string* out) {
  StringFacts facts;
  return read_string(env, value, out, &facts);
}

MaybeError read_string(napi_env env, napi_value value, std::string* out,
                       StringFacts* facts) {
  *facts = StringFacts{};
  const auto conversion_failure = [env, value](napi_status status) {
    return string_conversion_error(env, status, value);
  };
  // The UTF-16 length costs nothing to ask for and fails for a non-string
  // just as the UTF-8 read would.
  size_t units = 0;
  if (auto error = check_with(
          napi_get_value_string_utf16(env, value, nullptr, 0, &units),
          conversion_failure))
    return error;
  if (units <= kFastReadMaxUnits) {
    // One byte-for-byte copy of the code units and one pass to UTF-8 is
    // several times faster than the host's two UTF-8 passes over text that
    // is not pure ASCII; the bytes come out the same. Only from the first
    // unit that is not ASCII on is the length counted unit by unit.
    UnitScratch buffer(units + 1);
    size_t copied = 0;
    if (auto error =
            check_with(napi_get_value_string_utf16(env, value, buffer.data(),
                                                   units + 1, &copied),
                       conversion_failure))
      return error;
    const size_t ascii = ascii_units(buffer.data(), copied);
    const char16_t* rest = buffer.data() + ascii;
    // `out` may be a buffer lent for the call (see TextLease).
    if (oversized(out->capacity(), copied)) std::string().swap(*out);
    const size_t tail = copied - ascii;
    // A tail of moderate length is encoded into room for its longest form
    // in one pass; a longer one is measured first, to keep memory down.
    const bool measure = tail > kUnmeasuredTailMaxUnits;
    out->resize(ascii + (measure ? utf8_length(rest, tail)
                                 : tail * kMaxUtf8BytesPerUnit));
    copy_ascii(buffer.data(), ascii, out->data());
    out->resize(ascii +
                encode_utf8(rest, tail, out->data() + ascii, &facts->replaced));
    facts->ascii = tail == 0;
    return std::nullopt;
  }
  size_t length = 0;
  if (auto error = check_with(
          napi_get_value_string_utf8(env, value, nullptr, 0, &length),
          conversion_failure))
    return error;
  out->resize(length);
  size_t copied = 0;
  // The buffer is one byte longer than the text for the host's terminator;
  // std::string keeps that byte after its data.
  if (auto error = check_with(napi_get_value_string_utf8(
                                  env, value, out->data(), length + 1, &copied),
                              conversion_failure))
    return error;
  out->resize(copied);
  // The host writes a lone surrogate as U+FFFD too, without saying so. Only
  // a text that holds U+FFFD can have had one, and only then are its units
  // read to tell (a rare text, so the side copy is rarely made).
  if (out->find(kReplacementUtf8) != std::string::npos) {
    std::unique_ptr<char16_t[]> all(new char16_t[units + 1]);
    if (auto error = check_with(napi_get_value_string_utf16(
                                    env, value, all.get(), units + 1, &copied),
                                conversion_failure))
      return error;
    facts->replaced = has_lone_surrogate(all.get(), copied);
  }
  facts->ascii = ascii_prefix(*out) == out->size();
  return std::nullopt;
}

MaybeError read_text_list(napi_env env, napi_value value,
                          std::vector<std::string>* out) {
  bool is_array = false;
  if (auto error = check(napi_is_array(env, value, &is_array),
                         "Failed to check given napi value is array"))
    return error;
  if (!is_array)
    return ErrorValue(napi_invalid_arg, "Given napi value is not an array");
  uint32_t length = 0;
  if (auto error = check(napi_get_array_length(env, value, &length),
                         "Failed to get Array length"))
    return error;
  out->clear();
  // No reserve from `length`: a sparse array may claim billions of slots and
  // fails at its first hole.
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (auto error = check_with(napi_get_element(env, value, i, &element),
                                [i](napi_status) {
                                  return "Failed to get element with index `" +
                                         std::to_string(i) + "`";
                                }))
      return error;
    std::string text;
    if (auto error = read_string(env, element, &text)) return error;
    out->push_back(std::move(text));
  }
  return std::nullopt;
}

namespace {

// Reads one key of an options object; `*present` is false for undefined.
MaybeError read_key(napi_env env, napi_value object, const char* key,
                    napi_value* out, bool* present) {
  const auto read_failure = [key](napi_status) {
    return std::string("Failed to get property with field `") + key + "`";
  };
  if (auto error = check_with(napi_get_named_property(env, object, key, out),
                              read_failure))
    return error;
  napi_valuetype type = napi_undefined;
  if (auto error = check_with(napi_typeof(env, *out, &type), read_failure))
    return error;
  *present = type != napi_undefined;
  return std::nullopt;
}

// The largest width: the option is an unsigned 32-bit integer.
constexpr double kMaxWidth = 4294967295.0;

MaybeError convert_width(napi_env env, napi_value value,
                         std::optional<uint32_t>* out) {
  constexpr std::string_view kExpected =
      "Expected an unsigned 32-bit integer, got ";
  double number = 0;
  if (auto error = check_with(
          napi_get_value_double(env, value, &number),
          [env, value, kExpected](napi_status) {
            return std::string(kExpected) + type_name_of(env, value);
          }))
    return error;
  // The host's own conversion wraps 2**32 to 0 and -1 to 4294967295, takes
  // NaN as 0 and cuts 1.5 down: each a width the caller did not ask for.
  // A number that is not a whole one in range is refused and shown as the
  // string conversion message shows a number ("Number 1.5 ").
  if (!(number >= 0 && number <= kMaxWidth) || std::trunc(number) != number) {
    std::string message(kExpected);
    message += "Number ";
    if (!append_coerced(env, value, &message))
      return error_holding_exception(env, napi_number_expected, message);
    message += ' ';
    return ErrorValue(napi_number_expected, std::move(message));
  }
  *out = static_cast<uint32_t>(number);
  return std::nullopt;
}

MaybeError convert_string(napi_env env, napi_value value,
                          std::optional<std::string>* out) {
  std::string text;
  if (auto error = read_string(env, value, &text)) return error;
  *out = std::move(text);
  return std::nullopt;
}

MaybeError convert_text_list(napi_env env, napi_value value,
                             std::optional<std::vector<std::string>>* out) {
  std::vector<std::string> list;
  if (auto error = read_text_list(env, value, &list)) return error;
  *out = std::move(list);
  return std::nullopt;
}

MaybeError convert_boolean(napi_env env, napi_value value,
                           std::optional<bool>* out) {
  bool flag = false;
  if (auto error = check_with(
          napi_get_value_bool(env, value, &flag), [env, value](napi_status) {
            return "Expected a boolean, got " + type_name_of(env, value);
          }))
    return error;
  *out = flag;
  return std::nullopt;
}

// Reads `key` and converts it into `field` unless it is undefined; a failure
// gets the suffix " on <record>.<key>".
template <typename Field, typename Convert>
MaybeError read_field(napi_env env, napi_value object, const char* record,
                      const char* key, Field* field, Convert convert) {
  napi_value value = nullptr;
  bool present = false;
  MaybeError error = read_key(env, object, key, &value, &present);
  if (!error && present) error = convert(env, value, field);
  if (error) error->append_to_message(std::string(" on ") + record + "." + key);
  return error;
}

// Reads the keys both option records share, in their fixed order.
MaybeError read_format_fields(napi_env env, napi_value object,
                              const char* record, FormatOptions* out) {
  if (auto error =
          read_field(env, object, record, "width", &out->width, convert_width))
    return error;
  if (auto error =
          read_field(env, object, record, "wrap", &out->wrap, convert_string))
    return error;
  return read_field(env, object, record, "orderedList", &out->ordered_list,
                    convert_string);
}

// Tells whether the options argument was given; undefined and null mean no
// options at all.
MaybeError has_options(napi_env env, napi_value value, bool* given) {
  napi_valuetype type = napi_undefined;
  if (auto error = check(napi_typeof(env, value, &type),
                         "Failed to convert the optional options value"))
    return error;
  *given = type != napi_undefined && type != napi_null;
  return std::nullopt;
}

}  // namespace

MaybeError read_format_options(napi_env env, napi_value value,
                               std::optional<FormatOptions>* out) {
  bool given = false;
  if (auto error = has_options(env, value, &given)) return error;
  if (!given) return std::nullopt;
  FormatOptions options;
  if (auto error = read_format_fields(env, value, "FormatOptions", &options))
    return error;
  // Read after the other keys, so that their order and errors stay.
  if (auto error = read_field(env, value, "FormatOptions", "flavor",
                              &options.flavor, convert_string))
    return error;
  *out = std::move(options);
  return std::nullopt;
}

MaybeError read_file_options(napi_env env, napi_value value,
                             std::optional<FileOptions>* out) {
  bool given = false;
  if (auto error = has_options(env, value, &given)) return error;
  if (!given) return std::nullopt;
  FileOptions options;
  if (auto error = read_format_fields(env, value, "FileOptions", &options))
    return error;
  if (auto error = read_field(env, value, "FileOptions", "exclude",
                              &options.exclude, convert_text_list))
    return error;
  if (auto error = read_field(env, value, "FileOptions", "noDefaultExcludes",
                              &options.no_default_excludes, convert_boolean))
    return error;
  if (auto error = read_field(env, value, "FileOptions", "flavor",
                              &options.flavor, convert_string))
    return error;
  *out = std::move(options);
  return std::nullopt;
}

}  // namespace tidymark::napi
