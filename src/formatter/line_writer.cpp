#include "formatter/line_writer.h"

#include <algorithm>
#include <utility>

namespace tidymark {

namespace {

constexpr std::string_view kQuotePrefix = "> ";

// How much the output grows at a time: far less than a cache, far more
// than a line.
constexpr size_t kGrowStep = size_t{64} << 10;

// The final trim: the white space that separates words and lines. A
// vertical tab or form feed that reaches the end is part of a word.
bool is_trailing_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

LineWriter::LineWriter(size_t reserve, size_t max_output, std::string buffer)
    : out_(std::move(buffer)), max_output_(max_output) {
  // A buffer from an earlier document is written over as far as it is
  // long; beyond that it grows a step at a time (see grow).
  if (out_.capacity() < reserve) out_.reserve(reserve);
}

void LineWriter::grow(size_t count) {
  // Sizing the string fills the new bytes with zeros: a step at a time,
  // the bytes are still in the cache when they are written over, so a large
  // output is not written twice to memory. Within the reserved capacity a
  // step goes no further than it (a small document's output is not zeroed
  // far past its end); past it the string reallocates as it grows, doubling.
  const size_t room = out_.capacity() - out_.size();
  size_t step = std::max(count, kGrowStep);
  if (room >= count && room < step) step = room;
  out_.resize(out_.size() + step);
}

void LineWriter::append_beyond(std::string_view text) {
  if (text.size() < kGrowStep) {
    std::memcpy(room(text.size()), text.data(), text.size());
    return;
  }
  // A large piece (one long word) is appended as it is: copied once, not
  // written over zeros that were written first.
  out_.resize(size_);
  out_.append(text);
  size_ = out_.size();
}

void LineWriter::push_quote() {
  frames_.push_back(Frame{static_cast<uint32_t>(prefix_.size()),
                          static_cast<uint32_t>(markers_.size()), false,
                          false, false});
  prefix_.append(kQuotePrefix);
}

void LineWriter::push_item(std::string_view marker, size_t indent, bool box) {
  frames_.push_back(Frame{static_cast<uint32_t>(prefix_.size()),
                          static_cast<uint32_t>(markers_.size()), true, false,
                          box});
  markers_.append(marker);
  prefix_.append(indent, ' ');
}

std::string_view LineWriter::marker_of(size_t i) const {
  size_t end = markers_.size();
  for (size_t k = i + 1; k < frames_.size(); ++k) {
    if (frames_[k].item) {
      end = frames_[k].marker_begin;
      break;
    }
  }
  return std::string_view(markers_).substr(frames_[i].marker_begin,
                                           end - frames_[i].marker_begin);
}

void LineWriter::pop() {
  if (frames_.empty()) return;
  // The item whose marker line was written alone ends with that line (its
  // block under it wrote nothing: an empty block quote): what follows the
  // item is separated from it as from any other.
  if (frames_.size() <= marker_line_depth_) marker_line_alone_ = false;
  prefix_.resize(frames_.back().prefix_begin);
  markers_.resize(frames_.back().marker_begin);
  frames_.pop_back();
  if (first_unstarted_ > frames_.size()) first_unstarted_ = frames_.size();
}

bool LineWriter::top_started() const {
  if (frames_.empty()) return size_ != 0;
  return frames_.back().started;
}

bool LineWriter::marker_pending() const {
  for (size_t i = first_unstarted_; i < frames_.size(); ++i) {
    if (frames_[i].item) return true;
  }
  return false;
}

bool LineWriter::in_quote() const {
  for (const Frame& frame : frames_) {
    if (!frame.item) return true;
  }
  return false;
}

bool LineWriter::box_pending() const {
  return !frames_.empty() && frames_.back().box && !frames_.back().started;
}

bool LineWriter::plain_marker_pending() const {
  return !frames_.empty() && frames_.back().item && !frames_.back().box &&
         !frames_.back().started;
}

bool LineWriter::innermost_box() const {
  return !frames_.empty() && frames_.back().box;
}

void LineWriter::begin_marker_line() {
  before_marker_line_ = Mark{size_,          line_begin_, content_begin_,
                             first_unstarted_, blank_pending_, keep_end_,
                             {}};
  if (size_ == content_begin_ && size_ > line_begin_) {
    before_marker_line_.empty_line.assign(out_, line_begin_,
                                          size_ - line_begin_);
  }
  begin_line();
  marker_line_alone_ = true;
  marker_line_depth_ = frames_.size();
  marker_line_end_ = size_;
}

void LineWriter::take_back_marker_line() {
  // Only the block that began the line gives it back: an empty quote
  // inside it leaves the line to that block ("> >" above "> |" in a task
  // item: the paragraph after the inner quote is in the outer one, which
  // GitHub would not begin on the marker line).
  if (!marker_line_alone_ || size_ != marker_line_end_ ||
      frames_.size() != marker_line_depth_) {
    return;
  }
  const bool recording = recording_;
  rollback(before_marker_line_);
  recording_ = recording;
  marker_line_alone_ = false;
}

char LineWriter::pending_bullet() const {
  if (frames_.empty() || frames_.back().started) return 0;
  const Frame& frame = frames_.back();
  if (!frame.item || frame.marker_begin >= markers_.size()) return 0;
  const char c = markers_[frame.marker_begin];
  return c == '-' || c == '*' || c == '+' ? c : 0;
}

void LineWriter::request_blank_line() {
  if (top_started() && !marker_line_alone_ && !next_blank_held_) {
    blank_pending_ = true;
  }
}

size_t LineWriter::quoted_definition_prefix(size_t frames) const {
  // Inside a block quote GitHub takes no line for an empty one of a
  // footnote definition: the definition's indentation stays after the
  // ">", or the line would end it.
  size_t keep = 0;
  bool quoted = false;
  for (size_t i = 0; i < frames; ++i) {
    const Frame& frame = frames_[i];
    if (!frame.item) {
      quoted = true;
    } else if (quoted && marker_of(i).substr(0, 2) == "[^") {
      keep = i + 1 < frames_.size() ? frames_[i + 1].prefix_begin
                                    : prefix_.size();
    }
  }
  return keep;
}

void LineWriter::trim_empty_line() {
  // A line that holds nothing but its prefix loses the prefix's trailing
  // spaces: ">" inside a quote, nothing directly inside an item.
  if (size_ != content_begin_) return;
  size_t floor = std::max(line_begin_, keep_end_);
  if (size_ - line_begin_ == prefix_.size()) {
    floor = std::max(floor, line_begin_ + quoted_definition_prefix(frames_.size()));
  }
  while (size_ > floor && out_[size_ - 1] == ' ') --size_;
}

size_t LineWriter::begin_line() {
  if (overflowed()) return 0;
  if (size_ != 0) {
    trim_empty_line();
    write('\n');
    if (blank_pending_) {
      // Every container that is open around a separating blank line has
      // written its first line already; the new ones begin after it.
      size_t end = first_unstarted_ < frames_.size()
                       ? frames_[first_unstarted_].prefix_begin
                       : prefix_.size();
      const size_t keep =
          quoted_definition_prefix(std::min(first_unstarted_, frames_.size()));
      while (end > keep && prefix_[end - 1] == ' ') --end;
      write(std::string_view(prefix_).substr(0, end));
      write('\n');
    }
  }
  blank_pending_ = false;
  next_blank_held_ = false;
  marker_line_alone_ = false;
  line_begin_ = size_;
  const size_t counted_from = write_prefix();
  content_begin_ = size_;
  if (recording_ && recorded_lines_++ == 0) first_content_ = content_begin_;
  return size_ - counted_from;
}

void LineWriter::rollback(const Mark& m) {
  recording_ = false;
  if (overflowed()) return;
  size_ = m.size;
  if (!m.empty_line.empty()) {
    out_.replace(m.line_begin, m.empty_line.size(), m.empty_line);
  }
  line_begin_ = m.line_begin;
  content_begin_ = m.content_begin;
  blank_pending_ = m.blank_pending;
  keep_end_ = m.keep_end;
  for (size_t i = m.first_unstarted; i < frames_.size(); ++i) {
    frames_[i].started = false;
  }
  if (m.first_unstarted < first_unstarted_) first_unstarted_ = m.first_unstarted;
}

std::string_view LineWriter::content_lines(std::string* out) {
  recording_ = false;
  if (recorded_lines_ == 0) return *out;
  // Outside every container no line has a prefix: the lines are one piece
  // of the output.
  if (prefix_.empty() && frames_.empty()) {
    return std::string_view(out_).substr(first_content_,
                                         size_ - first_content_);
  }
  // Each later line begins with prefix_, or with what trim_empty_line left
  // of it on a line that held nothing else.
  // Sized for the lines without their prefixes (a line trimmed to less
  // than its prefix makes it short, and the string grows as it must).
  const size_t written = size_ - first_content_;
  const size_t prefixes = (recorded_lines_ - 1) * prefix_.size();
  out->reserve(out->size() + (written > prefixes ? written - prefixes : 0));
  const char* const data = out_.data();
  size_t begin = first_content_;
  for (size_t k = 0;; ++k) {
    size_t end = size_;
    if (k + 1 < recorded_lines_) {
      const void* feed = std::memchr(data + begin, '\n', size_ - begin);
      if (feed != nullptr) end = static_cast<const char*>(feed) - data;
    }
    if (k > 0) out->push_back('\n');
    out->append(data + begin, end - begin);
    if (end == size_) break;
    const size_t line = end + 1;
    const size_t prefix = std::min(prefix_.size(), size_ - line);
    const void* feed = std::memchr(data + line, '\n', prefix);
    begin = feed != nullptr ? static_cast<const char*>(feed) - data
                            : line + prefix;
  }
  return *out;
}

std::string_view LineWriter::first_line() const {
  if (recorded_lines_ == 0) return {};
  size_t begin = first_content_;
  while (begin > 0 && out_[begin - 1] != '\n') --begin;
  size_t end = first_content_;
  while (end < size_ && out_[end] != '\n') ++end;
  return std::string_view(out_).substr(begin, end - begin);
}

size_t LineWriter::write_prefix() {
  if (first_unstarted_ >= frames_.size()) {
    // Most lines are outside any container: no call for an empty prefix.
    if (!prefix_.empty()) write(prefix_);
    return line_begin_;
  }
  write(std::string_view(prefix_).substr(
      0, frames_[first_unstarted_].prefix_begin));
  // A list marker and what stands before it on its line do not count
  // against the width; the "> " of a quote that begins after it does.
  size_t counted_from = line_begin_;
  for (size_t i = first_unstarted_; i < frames_.size(); ++i) {
    Frame& frame = frames_[i];
    if (!frame.item) {
      write(kQuotePrefix);
    } else {
      write(marker_of(i));
      counted_from = size_;
      if (frame.box) keep_end_ = size_;
    }
    frame.started = true;
  }
  first_unstarted_ = frames_.size();
  return counted_from;
}

std::string LineWriter::finish() {
  size_t end = size_;
  while (end > keep_end_ && is_trailing_space(out_[end - 1])) --end;
  out_.resize(end);
  if (!out_.empty()) out_.push_back('\n');
  size_ = 0;
  return std::move(out_);
}

}  // namespace tidymark
