// The output buffer of the formatter and the container prefixes on its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tidymark {

/// Writes lines into one output buffer, beginning each with the prefixes of
/// the open containers (block quotes and list items) in nesting order.
///
/// Handlers never write prefixes: they open and close containers, ask for a
/// blank line before the next block, and begin lines. A container's first
/// line is written lazily, so a list item's marker appears on the line of
/// its first block and an empty block quote writes nothing at all.
class LineWriter {
 public:
  /// Prepares a writer that reserves `reserve` bytes and stops growing the
  /// output in earnest once it passes `max_output` bytes; it writes into
  /// the memory of `buffer`, whose bytes it overwrites.
  LineWriter(size_t reserve, size_t max_output, std::string buffer = {});

  /// Opens a block quote: each of its lines begins with "> ".
  void push_quote();
  /// Opens a list item: its first line begins with `marker`, later lines
  /// with as many spaces as the marker is wide.
  void push_item(std::string_view marker) { push_item(marker, marker.size()); }
  /// Opens an item whose first line begins with `marker` and whose later
  /// lines begin with `indent` spaces (a task item's box, or a footnote
  /// definition's label, is wider than the content's indentation). With
  /// `box`, the marker ends in a task box and the space after it, which a
  /// line holding nothing else keeps (without it the box is text).
  void push_item(std::string_view marker, size_t indent, bool box = false);
  /// Closes the innermost container.
  void pop();

  /// Returns whether a line has been written inside the innermost container
  /// (for the document itself: whether anything has been written).
  bool top_started() const;
  /// Returns whether the next line begins with the marker of a list item
  /// (whose content column the line's indentation would move).
  bool marker_pending() const;
  /// Returns whether the innermost container is an item with a task box
  /// whose marker line is not written yet.
  bool box_pending() const;
  /// Returns whether the innermost container is an item without a task box
  /// whose marker line is not written yet.
  bool plain_marker_pending() const;
  /// Returns whether the innermost container is an item with a task box.
  bool innermost_box() const;
  /// Writes the marker line of the innermost containers alone; the next
  /// block begins on the line after it with no empty line between (after
  /// a task box only a paragraph can share the marker line, and an empty
  /// line after the box would end the item).
  void begin_marker_line();
  /// Takes back the marker line written alone when nothing has followed
  /// it (the block after it, an empty quote, wrote nothing): the
  /// containers begin with the next line again.
  void take_back_marker_line();
  /// Returns whether a block quote is open.
  bool in_quote() const;
  /// Asks for no empty line before the next line, or takes that back (see
  /// Formatter::leave_html_block); the next line begun ends it.
  void hold_next_blank_line(bool hold) { next_blank_held_ = hold; }
  /// Returns the bullet character of the innermost container when it is a
  /// bullet list item whose marker line is not written yet, else 0.
  char pending_bullet() const;

  /// Asks for one empty line before the next line, unless the innermost
  /// container holds nothing yet (its first block needs no separation).
  void request_blank_line();
  /// Returns the width of the prefix of a container line after its first.
  size_t prefix_width() const { return prefix_.size(); }
  /// Returns whether an empty line is due before the next line.
  bool blank_pending() const { return blank_pending_; }
  /// Withdraws or restores the empty line due before the next line, for a
  /// block that turned out to write nothing.
  void set_blank_pending(bool pending) { blank_pending_ = pending; }
  /// Ends the current line and begins a new one with the container prefixes;
  /// returns how many bytes of the new line count against the width: the
  /// whole prefix, or on a line that carries a list marker what follows the
  /// marker (the marker and what stands before it are not counted).
  size_t begin_line();
  /// Appends text to the current line.
  void write(std::string_view text) {
    if (overflowed()) return;
    if (out_.size() - size_ < text.size()) {
      append_beyond(text);
      return;
    }
    if (!text.empty())
      std::memcpy(out_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  /// Appends one character to the current line.
  void write(char c) {
    if (!overflowed()) *room(1) = c;
  }
  /// Appends `count` spaces to the current line.
  void write_spaces(size_t count) {
    if (!overflowed()) std::memset(room(count), ' ', count);
  }

  /// Where the output stands: what rollback needs to take back what was
  /// written after it.
  struct Mark {
    size_t size;
    size_t line_begin;
    size_t content_begin;
    size_t first_unstarted;
    bool blank_pending;
    size_t keep_end;
    // A line that holds only its prefix, which the next line's start trims.
    std::string empty_line;
  };
  /// Returns the present position, and from now on records where the
  /// content of each line begun begins (see content_lines).
  Mark mark() {
    recorded_lines_ = 0;
    recording_ = true;
    Mark m{size_,          line_begin_, content_begin_, first_unstarted_,
           blank_pending_, keep_end_,   {}};
    if (size_ == content_begin_ && size_ > line_begin_) {
      m.empty_line.assign(out_, line_begin_, size_ - line_begin_);
    }
    return m;
  }
  /// Takes back everything written since `m`, containers' first lines
  /// included.
  void rollback(const Mark& m);
  /// Returns the lines written since the last mark without their prefixes,
  /// each ended by a line feed but the last; stops recording. Where the
  /// lines have no prefixes they are the output's own bytes (valid until
  /// the next write), else they are appended to `out`.
  std::string_view content_lines(std::string* out);
  /// Returns the first line written since the last mark, prefixes and
  /// markers included (empty when none was begun).
  std::string_view first_line() const;

  /// Returns how many bytes have been written.
  size_t size() const { return size_; }
  /// Returns the bytes written from offset `begin` on.
  std::string_view written(size_t begin) const {
    return std::string_view(out_).substr(begin, size_ - begin);
  }

  /// Returns whether the output has grown past the bound; from then on
  /// nothing more is written, so one long block cannot run away.
  bool overflowed() const { return size_ > max_output_; }
  /// Returns the output with trailing ASCII white space removed and one
  /// line feed added (empty when nothing was written).
  std::string finish();

 private:
  // Kept small: containers may nest a hundred thousand deep.
  struct Frame {
    uint32_t prefix_begin;  // where this container's piece starts in prefix_
    uint32_t marker_begin;  // its first-line text in markers_ (list items),
                            // up to the next item's or the end
    bool item;              // false for a block quote
    bool started;           // its first line has been written
    bool box;               // its marker ends in a task box
  };

  void trim_empty_line();
  // How much of the prefix an empty line keeps for the footnote
  // definitions among the outermost `frames` containers that stand in a
  // block quote (their indentation), or 0.
  size_t quoted_definition_prefix(size_t frames) const;
  // Returns the first-line text of the item frame `i`.
  std::string_view marker_of(size_t i) const;
  // Writes the prefixes of a new line; returns where its counted bytes
  // begin (see begin_line).
  size_t write_prefix();
  /// Returns where `count` more bytes go, at the end of the output, which
  /// then counts them.
  char* room(size_t count) {
    if (out_.size() - size_ < count) grow(count);
    char* at = out_.data() + size_;
    size_ += count;
    return at;
  }
  void grow(size_t count);
  void append_beyond(std::string_view text);

  // The output is out_[0, size_): out_ is sized ahead of the writes, so that
  // a write is a copy in place rather than a call into the string's append.
  std::string out_;
  size_t size_ = 0;
  size_t max_output_;
  // The prefixes of all open containers for lines after their first:
  // "> " for a quote, spaces for an item.
  std::string prefix_;
  std::vector<Frame> frames_;
  std::string markers_;  // the markers of the open list items
  // Index of the outermost container whose first line is not written yet
  // (frames_.size() when all have started). Containers start outer first.
  size_t first_unstarted_ = 0;
  bool blank_pending_ = false;
  // The current line is a marker line written alone: the next block
  // follows it directly.
  bool marker_line_alone_ = false;
  size_t marker_line_depth_ = 0;  // the frames open when it was begun
  // Where the output stood before that marker line, and where it ends.
  Mark before_marker_line_{};
  size_t marker_line_end_ = 0;
  bool next_blank_held_ = false;  // see hold_next_blank_line
  // No trailing white space before this offset is trimmed: it ends the
  // space after a task box.
  size_t keep_end_ = 0;
  size_t line_begin_ = 0;     // offset of the current line in out_
  size_t content_begin_ = 0;  // offset just after the current line's prefix
  // While recording: where the first line's content begins, and how many
  // lines were begun. Only the first is kept: every later line of a block
  // begins with the whole of prefix_ (all containers have started), so
  // content_lines finds the others in the output, and a paragraph of a
  // million short lines keeps no offset per line.
  size_t first_content_ = 0;
  size_t recorded_lines_ = 0;
  bool recording_ = false;
};

}  // namespace tidymark
