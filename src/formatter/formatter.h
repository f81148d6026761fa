#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/events.h"
#include "formatter/settings.h"

namespace tidymark {

/// How many paragraphs and headings the formatter wrote on this thread, how
/// many it parsed back, and how many climbed each rung of the ladder.
struct LadderStats {
  uint64_t blocks = 0;
  uint64_t verified = 0;
  uint64_t rung1 = 0;
  uint64_t rung2 = 0;
  uint64_t unresolved = 0;  // no rung parsed back to the block's meaning
};
/// Returns the ladder counts of the calling thread (for tests and tools).
LadderStats& ladder_stats();

/// Where the formatter checks a large block in pieces rather than whole
/// (formatter/verify_pieces.h; the inline writer's own check of its words):
/// the sizes of the calling thread, which tests make small so that small
/// blocks are cut too.
struct PieceSizes {
  // A paragraph's written lines this long are verified in pieces: parsed
  // whole they would hold a second event list and the inline parse's
  // nodes beside the source's events (a paragraph of a million short
  // lines). Real paragraphs stay far below it.
  size_t paragraph_bytes = size_t{256} << 10;
  // The words of a block of this many are parsed back in pieces, for the
  // same reason.
  size_t block_words = size_t{64} << 10;
  // Each piece runs at least this many bytes, to the next place it may be
  // cut at: a piece's parse holds about 30 bytes a byte of it.
  size_t piece_bytes = size_t{16} << 10;
};
/// Returns the piece sizes of the calling thread.
PieceSizes& piece_sizes();

/// Told where the formatter writes each top-level block of its input, in
/// order, as it writes them (the document-level net uses it to find what
/// changed).
class WrittenBlocks {
 public:
  virtual ~WrittenBlocks() = default;
  /// The top-level block whose events are [first_event, end_event) was
  /// written as `text`, the output from byte `out_begin` on; `text` begins
  /// with the line endings that separate it from the block before. With
  /// `verified`, it is a paragraph or heading whose written lines were shown
  /// to parse by themselves to its meaning, as that one block, defining
  /// nothing.
  virtual void written(size_t first_event, size_t end_event,
                       size_t out_begin, std::string_view text,
                       bool verified) = 0;
  /// Text was written that the blocks in order do not account for (text
  /// an ignore directive keeps as written): nothing more is told.
  virtual void lost_track() = 0;
};

/// Writes the document `doc` parsed from `source` in the canonical style.
/// Returns nothing when the output would grow past `max_output` bytes.
/// The result is empty or ends in exactly one line feed.
std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output);
/// Writes like the other format_events, into the memory of `buffer` (an
/// earlier output, say), so that no fresh memory is needed for the output.
/// With `written`, tells it where each top-level block was written.
std::optional<std::string> format_events(std::string_view source,
                                         const Document& doc,
                                         const FormatSettings& settings,
                                         size_t max_output, std::string buffer,
                                         WrittenBlocks* written = nullptr);

}  // namespace tidymark
