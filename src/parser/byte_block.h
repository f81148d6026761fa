#pragma once
// Blocks of 16 bytes for the scans that pass over plain bytes: with GCC's
// and Clang's vector types a block is a few vector comparisons instead of a
// test and a branch per byte. Callers compare a loaded block against the
// bytes they stop at and ask for the first lane that matched; without the
// vector types (TIDYMARK_BYTE_BLOCKS undefined) they scan byte by byte.

#include <cstdint>
#include <cstring>

namespace tidymark {
namespace byte_block {

constexpr uint32_t kSize = 16;

#if defined(__GNUC__)
#define TIDYMARK_BYTE_BLOCKS 1

typedef unsigned char Block __attribute__((vector_size(kSize)));

// The kSize bytes at p, which need not be aligned.
inline Block load(const char* p) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Returns the offset of the first lane of `hit` that is set (all ones), or
// kSize when none is. On a big-endian machine any hit answers 0, which
// sends the caller to its byte loop at once.
inline uint32_t first_set_lane(Block hit) {
  uint64_t halves[2];
  std::memcpy(halves, &hit, sizeof halves);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The first byte in memory is the lowest.
  if (halves[0] != 0) {
    return static_cast<uint32_t>(__builtin_ctzll(halves[0])) >> 3;
  }
  if (halves[1] != 0) {
    return 8 + (static_cast<uint32_t>(__builtin_ctzll(halves[1])) >> 3);
  }
  return kSize;
#else
  return (halves[0] | halves[1]) != 0 ? 0 : kSize;
#endif
}
#endif

}  // namespace byte_block
}  // namespace tidymark
