#include "pipeline/pipeline.h"

#include <limits>
#include <memory>

#include "formatter/formatter.h"
#include "parser/front_matter.h"
#include "parser/parser.h"

namespace tidymark {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Some inputs make the canonical form explode (a long reference destination
// used a million times, containers nested a hundred thousand deep). Past this
// bound formatting gives up and returns the input unchanged, which means what
// it meant and is a fixed point. Real documents stay far below it.
constexpr size_t kOutputGrowthFactor = 16;
constexpr size_t kOutputAllowance = size_t{1} << 20;

// Event offsets are 32-bit; a larger body is returned unchanged.
constexpr size_t kMaxBodySize = std::numeric_limits<uint32_t>::max();

// Each thread keeps the parser's event list from one call to the next, so a
// call reuses the memory the last one touched instead of fresh pages (a
// page fault each). Buffers held beyond kScratchFloorBytes are given back
// once a call fills less than a quarter of them, so one huge text does not
// keep its memory for the small ones after it, and nothing past
// kScratchMaxBytes is kept at all.
constexpr size_t kScratchFloorBytes = size_t{4} << 20;
constexpr size_t kScratchMaxBytes = size_t{256} << 20;
constexpr size_t kScratchOversizeFactor = 4;

// Lends the calling thread's scratch for one call; a call that starts while
// it is lent (none does today) parses with a scratch of its own.
class ScratchLease {
 public:
  ScratchLease() {
    Held& held = thread_held();
    if (!held.lent) {
      held.lent = true;
      scratch_ = &held.scratch;
    } else {
      own_ = std::make_unique<ParseScratch>();
      scratch_ = own_.get();
    }
  }
  ~ScratchLease() {
    const size_t held = scratch_->held_bytes();
    if (held > kScratchMaxBytes ||
        (held > kScratchFloorBytes &&
         held / kScratchOversizeFactor > scratch_->used_bytes())) {
      scratch_->release();
    }
    if (own_ == nullptr) thread_held().lent = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ParseScratch& scratch() { return *scratch_; }

 private:
  struct Held {
    ParseScratch scratch;
    bool lent = false;
  };
  static Held& thread_held() {
    thread_local Held held;
    return held;
  }
  std::unique_ptr<ParseScratch> own_;
  ParseScratch* scratch_ = nullptr;
};

std::string format_body(std::string_view body, const FormatSettings& settings,
                        size_t max_output, bool* gave_up) {
  if (body.size() > kMaxBodySize) {
    *gave_up = true;
    return {};
  }
  ScratchLease lease;
  const Document& doc = parse_document_body(body, lease.scratch());
  std::optional<std::string> out =
      format_events(body, doc, settings, max_output);
  if (!out) {
    *gave_up = true;
    return {};
  }
  return std::move(*out);
}

}  // namespace

std::string format_document(std::string_view text,
                            const FormatSettings& settings) {
  // A byte order mark is kept in front of the output and looked past, so
  // front matter right after it is still recognised.
  std::string_view rest = text;
  const bool has_bom = rest.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (has_bom) rest.remove_prefix(kByteOrderMark.size());

  FrontMatterSplit split = split_front_matter(rest);
  const size_t max_output =
      text.size() * kOutputGrowthFactor + kOutputAllowance;
  bool gave_up = false;
  std::string body = format_body(split.body, settings, max_output, &gave_up);
  if (gave_up) return std::string(text);
  if (!has_bom && !split.block) {
    // Text that starts with U+FEFF (after blank lines the body dropped)
    // would be read back as a byte order mark. The input does not start
    // with one, so it is returned as it is: same meaning, and a fixed point.
    if (body.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      return std::string(text);
    }
    return body;
  }

  std::string out;
  out.reserve((has_bom ? kByteOrderMark.size() : 0) +
              (split.block ? split.block->size() : 0) + body.size());
  if (has_bom) out.append(kByteOrderMark);
  if (split.block) out.append(*split.block);
  out.append(body);
  return out;
}

bool check_markdown(std::string_view text, const FormatOptions* options) {
  return format_document(text, resolve_settings(options)) == text;
}

std::string format_markdown(std::string_view text,
                            const FormatOptions* options) {
  return format_document(text, resolve_settings(options));
}

FormatResult format_markdown_with_result(std::string_view text,
                                         const FormatOptions* options) {
  FormatResult result;
  result.content = format_document(text, resolve_settings(options));
  result.changed = result.content != text;
  return result;
}

std::string format_file_content(std::string_view text,
                                const FileOptions* options) {
  return format_document(text, resolve_settings(options));
}

}  // namespace tidymark
