#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "parser/events.h"
#include "parser/flavor.h"

namespace tidymark {

/// Parses `source` as CommonMark 0.31.2 (with Flavor::Gfm, plus the GitHub
/// extensions) into its event list; a leading byte order mark is skipped,
/// offsets count from source[0].
Document parse_document(std::string_view source,
                        Flavor flavor = Flavor::CommonMark);
/// Parses like parse_document, but reads a leading U+FEFF as text: for a
/// body that follows front matter or a byte order mark already looked past.
Document parse_document_body(std::string_view source,
                             Flavor flavor = Flavor::CommonMark);

/// Takes a document's events in pieces, in order, as a parse emits them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  /// Takes the next events of the document, `piece.events`; the piece ends
  /// where a block ends, and its links (and the document's other tables)
  /// are those its events refer to. The piece is cleared afterwards.
  virtual void take(std::string_view source, const Document& piece) = 0;
};

/// Holds the event list of one parse for the next parse on the same
/// thread, so that parse after parse reuses memory already touched instead
/// of fresh pages. Not for use by two threads at once.
class ParseScratch {
 public:
  ParseScratch();
  ~ParseScratch();
  ParseScratch(const ParseScratch&) = delete;
  ParseScratch& operator=(const ParseScratch&) = delete;

  /// Returns the bytes the buffers hold.
  size_t held_bytes() const;
  /// Returns the bytes of the buffers the last parse filled.
  size_t used_bytes() const;
  /// Frees every buffer.
  void release();

  struct Buffers;

 private:
  friend class BlockParser;
  std::unique_ptr<Buffers> buffers_;
};

/// Parses like parse_document_body into the buffers of `scratch`; the
/// document returned lives in `scratch` until its next parse or release.
const Document& parse_document_body(std::string_view source,
                                    ParseScratch& scratch,
                                    Flavor flavor = Flavor::CommonMark);

/// Parses like parse_document_body, but hands the events to `sink` in
/// pieces of a bounded size instead of keeping them all, in the buffers of
/// `scratch`: for a reader that goes through the events once.
void parse_document_body(std::string_view source, ParseScratch& scratch,
                         Flavor flavor, EventSink* sink);

}  // namespace tidymark
