// The document-level net, block by block: a formatted body means what the
// body means when its top-level blocks written exactly as they stood in the
// body mean what they meant there, and the stretches between them do.
// Only those stretches are parsed again and signed; see net.cpp for why the
// blocks written as they stood need not be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formatter/formatter.h"
#include "parser/events.h"
#include "parser/flavor.h"
#include "parser/parser.h"

namespace tidymark {

/// What the net found by comparing the changed stretches.
enum class NetVerdict : uint8_t {
  Same,       // the output means what the body means
  Different,  // a changed stretch means something else
  Unknown,    // the stretches cannot be judged apart: compare the whole
};

/// Follows the formatter as it writes the top-level blocks of a body, finds
/// the blocks written as they stood, and compares the meaning of the rest.
class BlockNet final : public WrittenBlocks {
 public:
  /// Prepares the net for `body`, parsed as `doc` (which must live until
  /// sign_body has run).
  BlockNet(std::string_view body, const Document& doc);

  void written(size_t first_event, size_t end_event, size_t out_begin,
               std::string_view text, bool verified) override;
  void lost_track() override { lost_ = true; }

  /// Takes the whole formatted output; returns false when its blocks cannot
  /// be judged apart (then the whole output is to be compared).
  bool plan(std::string_view out);
  /// Parses the output's changed stretches (in the buffers of `scratch`)
  /// and compares their events with the body's, which must still live,
  /// signing apart only the stretches whose events do not read alike for
  /// the meaning signature; Unknown where a stretch cannot be signed apart
  /// (then the stretches are to be signed as one text).
  NetVerdict check_alike(std::string_view out, ParseScratch& scratch,
                         Flavor flavor);
  /// Signs the body's changed stretches from its events; returns false when
  /// they cannot be signed apart. The body's events may go afterwards.
  bool sign_body();
  /// Parses and signs the output's changed stretches (in the buffers of
  /// `scratch`) and compares them with the body's.
  NetVerdict check_output(std::string_view out, ParseScratch& scratch,
                          Flavor flavor);

  /// Returns how many output bytes lie in changed stretches (for tools).
  size_t changed_bytes() const;
  /// Returns the output bytes of the largest changed top-level block.
  size_t largest_changed_block() const { return largest_changed_; }

 private:
  // A top-level block as written, waiting for the block after it.
  struct Block {
    size_t first_event;
    size_t end_event;
    size_t out_begin;
    size_t out_end;
    BlockKind kind;
    uint16_t flags;
    bool separated;     // by one empty line from the block before
    bool as_source;     // written as its source lines, parsed alike there
    bool plain;         // as_source, no HTML block and no raw "<code"
    bool alone;         // verified alone, and signed from the start state
    bool start_state;   // the body's signature provably in its start state
    size_t seed_from;   // the last event before it where start_state held
    bool raw_code;      // raw HTML before it held "<code"
    bool empty_line_after;  // an empty line follows them in the body
    bool has_first;     // it wrote a first byte of content
    char first;         // that byte
    uint32_t last_line;  // its last source line, counted from 1
  };
  // A changed stretch: body events [first_event, end_event) written as
  // output bytes [out_begin, out_end).
  struct Stretch {
    size_t first_event;
    size_t end_event;
    size_t out_begin;
    size_t out_end;
    bool block_follows;  // an unchanged block comes after it
    char next_first;     // that block's first byte
    uint64_t length;     // the body's signature length after it
    size_t seed_from;    // the last event before it where start_state held
    bool raw_code;       // raw HTML before it held "<code"
  };

  bool source_lines(Block* b, std::string_view content);
  bool signs_plainly(const Block& b, std::string_view content) const;
  bool holds_raw_code(const Block& b) const;
  bool shows_text(const Block& b) const;
  void track_start_state(const Block& b);
  bool defines_or_finds(const Block& b, std::string_view lines) const;
  bool starts_clean(size_t line_start, uint32_t line) const;
  bool previous_ends_before(const Block& b) const;
  void decide(const Block& b, const Block* next);
  void keep(const Block& b);
  void change(const Block& b);

  std::string_view body_;
  const Document& doc_;
  bool lost_ = false;
  bool body_has_definitions_;
  // Whether "<code" stands anywhere in the body: where it does not, no
  // raw HTML of the body holds it, and no block's events are searched.
  bool body_has_code_;
  // Whether a block written so far holds raw HTML with "<code"; whether
  // the body's signature is provably in its start state after the blocks
  // written so far (track_start_state).
  bool raw_code_ = false;
  bool start_state_ = true;
  size_t seed_event_ = 0;  // the last block written where start_state_ held
  // Whether the stretches may be signed as one text (sign_body): every
  // unchanged block leaves the signature in its start state.
  bool one_text_ = true;
  // The line cursor: the start offset of source line cursor_line_.
  size_t cursor_offset_ = 0;
  uint32_t cursor_line_ = 1;
  size_t expected_out_ = 0;  // where the next block's output should begin
  bool has_pending_ = false;
  Block pending_{};
  bool has_previous_ = false;
  Block previous_{};  // the block decided last
  bool previous_changed_ = false;
  size_t kept_end_ = 0;  // the output end of the last unchanged block
  bool stretch_open_ = false;
  std::vector<Stretch> stretches_;
  size_t largest_changed_ = 0;  // see largest_changed_block
  uint64_t body_hash_ = 0;
};

}  // namespace tidymark
