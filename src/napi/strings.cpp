// The host's own UTF-8 decoder is several times slower than a copy on text
// that is not pure ASCII, and a string larger than V8's regular object size
// is a large object that V8 maps and unmaps on its own, which under load
// costs more than formatting the text did. So results are made, in order of
// preference: as external strings that keep this module's buffer (large
// results, when the host offers them), from Latin-1 (ASCII as it is, text
// within Latin-1 decoded in place) or from UTF-16 decoded here (plain copies
// for the host), and only for ill-formed or huge text through the host's
// UTF-8 decoder.
#include "napi/strings.h"

#include <memory>
#include <utility>

#include "napi/utf.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tidymark::napi {

namespace {

// Up to this many bytes a result is converted here; longer ones go through
// the host's UTF-8 decoder, which needs no UTF-16 copy on the side (two
// bytes a unit) and so keeps the peak memory of huge results down.
// 64 MiB takes in a whole documentation tree joined into one text.
constexpr size_t kFastWriteMaxBytes = size_t{1} << 26;

// Well-formed UTF-8 of code points up to U+00FF has no byte from this one
// up: C2 and C3 lead U+0080 to U+00FF, larger lead bytes larger ones.
constexpr unsigned char kFirstLeadPastLatin1 = 0xC4;

// V8's kMaxRegularHeapObjectSize: a string object larger than this is
// allocated as a large object of its own.
constexpr size_t kLargeObjectBytes = 128 * 1024;

// The external string functions are in Node.js from 20.4 on (Node-API 10);
// they are looked up in the host process so the module still loads in
// hosts without them, and then copies instead.
constexpr const char* kExternalLatin1 =
    "node_api_create_external_string_latin1";
constexpr const char* kExternalUtf16 = "node_api_create_external_string_utf16";

void* find_host_function(const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(nullptr), name));
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

template <typename Owner>
void NAPI_CDECL delete_owner(napi_env, void*, void* hint) {
  delete static_cast<Owner*>(hint);
}

// Hands `owner`'s characters to the host as an external string. On success
// the host owns `owner` and calls the finalizer once it no longer needs the
// characters (right away when it copied them); on failure `owner` is freed
// here.
template <typename Char, typename Owner>
napi_status create_external(napi_env env, void* function,
                            std::unique_ptr<Owner> owner, napi_value* out) {
  using Create = napi_status(NAPI_CDECL*)(
      napi_env, Char*, size_t, napi_finalize, void*, napi_value*, bool*);
  auto create = reinterpret_cast<Create>(function);
  bool copied = false;
  const napi_status status =
      create(env, reinterpret_cast<Char*>(owner->data()), owner->size(),
             delete_owner<Owner>, owner.get(), out, &copied);
  if (status == napi_ok) owner.release();
  return status;
}

// Makes a one-byte string from Latin-1 bytes (ASCII is Latin-1 too).
napi_status create_from_latin1(napi_env env, std::string* text,
                               napi_value* out) {
  if (text->size() > kLargeObjectBytes) {
    if (void* function = find_host_function(kExternalLatin1)) {
      return create_external<char>(
          env, function, std::make_unique<std::string>(std::move(*text)), out);
    }
  }
  return napi_create_string_latin1(env, text->data(), text->size(), out);
}

// A block of UTF-16 units that is not cleared before it is written.
class UnitBuffer {
 public:
  explicit UnitBuffer(size_t capacity) : units_(new char16_t[capacity]) {}
  char16_t* data() { return units_.get(); }
  size_t size() const { return size_; }
  void set_size(size_t size) { size_ = size; }

 private:
  std::unique_ptr<char16_t[]> units_;
  size_t size_ = 0;
};

napi_status create_from_utf16(napi_env env, std::unique_ptr<UnitBuffer> units,
                              napi_value* out) {
  if (units->size() * sizeof(char16_t) > kLargeObjectBytes) {
    if (void* function = find_host_function(kExternalUtf16)) {
      return create_external<char16_t>(env, function, std::move(units), out);
    }
  }
  return napi_create_string_utf16(env, units->data(), units->size(), out);
}

// V8's String::kMaxLength on 64-bit hosts, 2**29 - 24 UTF-16 units (what
// buffer.constants.MAX_STRING_LENGTH says): no longer string can be made.
constexpr size_t kMaxStringUnits = (size_t{1} << 29) - 24;
// A code point takes at most three UTF-8 bytes for each UTF-16 unit.
constexpr size_t kMaxBytesPerUnit = 3;

}  // namespace

size_t result_byte_limit(bool ascii) {
  // The formatter writes only bytes of its text and ASCII marks, so the
  // result of an ASCII text is ASCII, a byte a unit; any other result takes
  // at least a unit for every three bytes.
  return ascii ? kMaxStringUnits : kMaxStringUnits * kMaxBytesPerUnit;
}

bool fits_in_string(std::string_view text) {
  // Never more units than bytes: only a long text is counted.
  return text.size() <= kMaxStringUnits ||
         utf16_length(text) <= kMaxStringUnits;
}

ErrorValue too_long_for_string() {
  return ErrorValue(napi_generic_failure,
                    "The formatted text exceeds the longest string "
                    "JavaScript can hold (" +
                        std::to_string(kMaxStringUnits) +
                        " UTF-16 code units)");
}

napi_status create_string(napi_env env, std::string text, napi_value* out) {
  return create_string_from(env, &text, out);
}

napi_status create_string_from(napi_env env, std::string* buffer,
                               napi_value* out) {
  std::string& text = *buffer;
  // Ill-formed UTF-8 is left to the host, which decides its replacement.
  if (text.size() <= kFastWriteMaxBytes) {
    const unsigned char most = max_byte(text);
    if (most < 0x80) return create_from_latin1(env, buffer, out);
    if (most < kFirstLeadPastLatin1) {
      // Text within Latin-1 (accented Western letters) fits a one-byte
      // string, half the size of a two-byte one. It is decoded in place.
      const size_t length = decode_latin1(text, text.data());
      if (length != kIllFormed) {
        text.resize(length);
        return create_from_latin1(env, buffer, out);
      }
    } else if (text.size() * sizeof(char16_t) <= kLargeObjectBytes) {
      // The host copies a string this short, so the units are decoded
      // into a buffer the thread keeps, not one allocated per call.
      thread_local std::unique_ptr<char16_t[]> kept(
          new char16_t[kLargeObjectBytes / sizeof(char16_t)]);
      const size_t length = decode_utf16(text, kept.get());
      if (length != kIllFormed) {
        return napi_create_string_utf16(env, kept.get(), length, out);
      }
    } else {
      // UTF-16 never needs more units than UTF-8 has bytes.
      auto units = std::make_unique<UnitBuffer>(text.size());
      const size_t length = decode_utf16(text, units->data());
      if (length != kIllFormed) {
        units->set_size(length);
        return create_from_utf16(env, std::move(units), out);
      }
    }
  }
  return napi_create_string_utf8(env, text.data(), text.size(), out);
}

}  // namespace tidymark::napi
