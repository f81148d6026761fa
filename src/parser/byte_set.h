// A set of bytes as a table, for the scans that test every byte of a text.
#pragma once

#include <string_view>

namespace tidymark {

/// The bytes of a string, and optionally every byte from 0x80 on, as a
/// table of 256 flags built at compile time.
class ByteSet {
 public:
  /// Holds the bytes of `bytes` (a "\0" in it included), and every byte
  /// outside ASCII when `non_ascii` is set.
  constexpr explicit ByteSet(std::string_view bytes, bool non_ascii = false)
      : entries_() {
    for (char c : bytes) entries_[static_cast<unsigned char>(c)] = true;
    for (int c = 0x80; non_ascii && c < 0x100; ++c) entries_[c] = true;
  }
  /// Returns whether the set holds byte `c`.
  constexpr bool operator[](unsigned char c) const { return entries_[c]; }

 private:
  bool entries_[256];
};

}  // namespace tidymark
