// Runs the case files (test/cpp/cases_test.cpp, linked beside this file)
// with every block checked in pieces, and the pieces as small as they may
// be: each paragraph's written lines are cut at every line ending a piece
// may end at, each block's words at every gap. Pieces only ever show what
// the whole parse would show, and fall back to it otherwise, so every case
// must come out as it does with the pieces of real documents.
#include <gtest/gtest.h>

#include "formatter/formatter.h"

namespace {

class SmallPieces final : public testing::Environment {
 public:
  void SetUp() override {
    tidymark::PieceSizes& sizes = tidymark::piece_sizes();
    sizes.paragraph_bytes = 0;
    sizes.block_words = 0;
    sizes.piece_bytes = 1;
  }
};

const testing::Environment* const kSmallPieces =
    testing::AddGlobalTestEnvironment(new SmallPieces);

}  // namespace
