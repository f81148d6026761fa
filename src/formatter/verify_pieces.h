// Block verification of a large paragraph a piece at a time: its written
// lines cut at line endings that no inline construct and no block reads
// across, each piece parsed by itself, and the pieces' events signed in
// order beside the paragraph's own. See verify_pieces.cpp for why the cut
// changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "meaning/meaning.h"
#include "parser/events.h"
#include "parser/flavor.h"
#include "parser/parser.h"

namespace tidymark {

/// Whether every emphasis (and in GFM strikethrough) delimiter character of
/// `text` is one of the delimiters of the spans among [first, last).
bool delimiters_all_taken(std::string_view text, const Event* first,
                          const Event* last, bool gfm);

/// Shows a large paragraph's written lines to mean the paragraph without
/// holding the parse of all of them at once.
class PieceVerifier {
 public:
  /// Returns whether `lines`, written for a paragraph whose inline events
  /// are [begin, end) of `doc` (parsed from `source`), were shown to parse
  /// in `flavor` to one paragraph that defines nothing and means what those
  /// events mean, reading pieces of `piece_bytes` bytes or a little more
  /// apart (each to the next line ending a piece may end at). False
  /// where that could not be shown so (a piece's end could be read across,
  /// or the pieces' meaning differs): the lines are then to be parsed whole.
  bool means(std::string_view lines, std::string_view source,
             const Document& doc, size_t begin, size_t end, Flavor flavor,
             size_t piece_bytes);

 private:
  bool settled_alike();

  ParseScratch scratch_;
  std::string piece_;  // a piece and the line that stands for what follows
  MeaningSignature want_{MeaningSignature::Form::Text};
  MeaningSignature got_{MeaningSignature::Form::Text};
};

}  // namespace tidymark
