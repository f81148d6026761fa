#include "pipeline/pipeline.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "formatter/formatter.h"
#include "meaning/meaning.h"
#include "pipeline/net.h"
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

// Each thread keeps the parser's event list (and the output of a check)
// from one call to the next, so a call reuses the memory the last one
// touched instead of fresh pages (a page fault each). Buffers held beyond
// kScratchFloorBytes are given back once a call fills less than a quarter of
// them, so one huge text does not keep its memory for the small ones after it,
// and nothing past kScratchMaxBytes is kept at all.
constexpr size_t kScratchFloorBytes = size_t{4} << 20;
constexpr size_t kScratchMaxBytes = size_t{256} << 20;
constexpr size_t kScratchOversizeFactor = 4;

size_t held_bytes(const ParseScratch& scratch) { return scratch.held_bytes(); }
size_t used_bytes(const ParseScratch& scratch) { return scratch.used_bytes(); }
void release(ParseScratch& scratch) { scratch.release(); }
size_t held_bytes(const std::string& text) { return text.capacity(); }
size_t used_bytes(const std::string& text) { return text.size(); }
void release(std::string& text) { std::string().swap(text); }

// Lends the calling thread's `Buffers` for one call, and gives their memory
// back afterwards by the rule above. A call that starts while they are lent
// (none does today) gets buffers of its own.
template <typename Buffers>
class ThreadLease {
 public:
  ThreadLease() {
    Held& held = thread_held();
    if (!held.lent) {
      held.lent = true;
      buffers_ = &held.buffers;
    } else {
      own_ = std::make_unique<Buffers>();
      buffers_ = own_.get();
    }
  }
  ~ThreadLease() {
    const size_t held = held_bytes(*buffers_);
    if (held > kScratchMaxBytes ||
        (held > kScratchFloorBytes &&
         held / kScratchOversizeFactor > used_bytes(*buffers_))) {
      release(*buffers_);
    }
    if (own_ == nullptr) thread_held().lent = false;
  }
  ThreadLease(const ThreadLease&) = delete;
  ThreadLease& operator=(const ThreadLease&) = delete;
  Buffers& get() { return *buffers_; }

 private:
  struct Held {
    Buffers buffers;
    bool lent = false;
  };
  static Held& thread_held() {
    thread_local Held held;
    return held;
  }
  std::unique_ptr<Buffers> own_;
  Buffers* buffers_ = nullptr;
};

// The buffers in which the net parses the output's changed stretches while
// the body's events still live in the thread's ParseScratch.
struct NetScratch : ParseScratch {};

// A top-level block is parsed whole: its block tree lives until it closes.
// A changed block larger than this (a list of a million items renumbered)
// is compared by the signatures instead, which free the body's events
// before the output is parsed, so that its tree does not stand beside them
// at the call's peak. Real documents' blocks stay far below it.
constexpr size_t kAlikeMaxBlockBytes = size_t{1} << 20;

// Formats `body` into the memory of `buffer` and returns the output.
//
// The document-level net: output that differs from the body is checked
// for meaning; when it differs the formatter has broken its one promise,
// and the caller is told to keep the input. Only a body that changes pays
// for the check. The net (pipeline/net.h) signs and parses again only the
// stretches between top-level blocks written exactly as they stood, and
// signs only those whose events do not read like the body's; where it
// cannot tell the stretches apart, the whole output is parsed and its
// signature compared with the body's. The stretches are parsed while the
// body's events live; for the signatures as one text, or of the whole, the
// body's signature is taken first and its events are freed for the parse
// of the output; a difference the stretches show is confirmed on the
// whole texts.
std::string format_body(std::string_view body, const FormatSettings& settings,
                        size_t max_output, std::string buffer, bool* gave_up,
                        bool* meaning_changed) {
  if (body.size() > kMaxBodySize) {
    *gave_up = true;
    return {};
  }
  ThreadLease<ParseScratch> lease;
  const Document& doc = parse_document_body(body, lease.get(), settings.flavor);
  BlockNet net(body, doc);
#ifdef TIDYMARK_NO_PREFILTER
  // Without the prefilters the whole output is always compared.
  WrittenBlocks* written = nullptr;
#else
  WrittenBlocks* written = &net;
#endif
  std::optional<std::string> out = format_events(
      body, doc, settings, max_output, std::move(buffer), written);
  if (!out) {
    *gave_up = true;
    return {};
  }
  if (*out == body) return std::move(*out);
  bool same = false;
  NetVerdict verdict = NetVerdict::Unknown;
  const bool planned = net.plan(*out);
  if (planned && net.largest_changed_block() <= kAlikeMaxBlockBytes) {
    // Most changed stretches parse to events that read like the body's
    // (the layout and the markers changed, not the text), which shows them
    // the same without signing either side.
    ThreadLease<NetScratch> net_lease;
    verdict = net.check_alike(*out, net_lease.get(), settings.flavor);
    // The parses that follow do not hold these buffers beside their own.
    if (verdict != NetVerdict::Same) net_lease.get().release();
  }
  if (verdict == NetVerdict::Same) return std::move(*out);
  if (verdict == NetVerdict::Different) {
    const uint64_t before = meaning_hash(body, doc);
    lease.get().release();
    same = parse_meaning_hash(*out, lease.get(), settings.flavor) == before;
  } else if (planned && net.sign_body()) {
    lease.get().release();
    same = net.check_output(*out, lease.get(), settings.flavor) ==
           NetVerdict::Same;
    if (!same) {
      same = parse_meaning_hash(body, lease.get(), settings.flavor) ==
             parse_meaning_hash(*out, lease.get(), settings.flavor);
    }
  } else {
    const uint64_t before = meaning_hash(body, doc);
    // The output's events are hashed in pieces as the parse makes them:
    // the check holds the output, the parse's tree and one piece, less
    // than the first parse and the formatting held.
    lease.get().release();
    same = parse_meaning_hash(*out, lease.get(), settings.flavor) == before;
  }
  if (!same) {
    *gave_up = true;
    *meaning_changed = true;
    return {};
  }
  return std::move(*out);
}

// Writes the whole formatted text into `*out`, reusing its memory: front
// matter, then the formatted body. Past the output bound, or when the
// output would not mean what the input means, the text itself is written
// (and *meaning_changed tells the second). Returns false once the output is
// known to be longer than `limit` bytes.
bool format_document_into(std::string_view text, const FormatSettings& settings,
                          std::string* out, size_t limit = kNoOutputLimit,
                          bool* meaning_changed = nullptr) {
  // A byte order mark is kept in front of the output and looked past, so
  // front matter right after it is still recognised.
  std::string_view rest = text;
  const bool has_bom = rest.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (has_bom) rest.remove_prefix(kByteOrderMark.size());

  FrontMatterSplit split = split_front_matter(rest);
  const size_t max_output =
      text.size() * kOutputGrowthFactor + kOutputAllowance;
  // The byte order mark and the front matter come back whole, so the body
  // may take at most what the limit leaves after them; a body past that
  // makes the output too long whatever line feeds join them.
  const size_t framing = (has_bom ? kByteOrderMark.size() : 0) +
                         (split.block ? split.block->size() : 0);
  if (limit < framing) return false;
  const bool fits_body = split.body.size() <= kMaxBodySize;
  const size_t body_limit = limit - framing;
  bool gave_up = false;
  bool changed_meaning = false;
  std::string body = format_body(split.body, settings,
                                 std::min(max_output, body_limit),
                                 std::move(*out), &gave_up, &changed_meaning);
  if (meaning_changed) *meaning_changed = changed_meaning;
  if (gave_up) {
    // Past the growth bound, or with another meaning, the input comes back
    // as it is; past the limit the output is too long.
    if (fits_body && !changed_meaning && body_limit < max_output) return false;
    out->assign(text);
    return text.size() <= limit;
  }
  if (!has_bom && !split.block) {
    // Text that starts with U+FEFF (after blank lines the body dropped)
    // would be read back as a byte order mark. The input does not start
    // with one, so it is returned as it is: same meaning, and a fixed point.
    if (body.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      body.assign(text);
    }
    *out = std::move(body);
    return out->size() <= limit;
  }
  out->clear();
  out->reserve((has_bom ? kByteOrderMark.size() : 0) +
               (split.block ? split.block->size() + 2 : 0) + body.size());
  if (has_bom) out->append(kByteOrderMark);
  if (split.block) {
    // The block comes back as found; a closing line that ended the text
    // gets the line feed that ends every output, and one empty line
    // separates the block from a body. Front matter alone stays alone, with
    // no empty line after it.
    out->append(*split.block);
    if (split.block->back() != '\n') out->push_back('\n');
    if (!body.empty()) out->push_back('\n');
  }
  out->append(body);
  return out->size() <= limit;
}

}  // namespace

std::string format_document(std::string_view text,
                            const FormatSettings& settings) {
  std::string out;
  format_document_into(text, settings, &out);
  return out;
}

bool check_markdown(std::string_view text, const FormatOptions* options) {
  // The output is only compared, so it is written into memory the thread
  // keeps from call to call.
  ThreadLease<std::string> lease;
  format_document_into(text, resolve_settings(options), &lease.get());
  return lease.get() == text;
}

std::string format_markdown(std::string_view text,
                            const FormatOptions* options) {
  return format_document(text, resolve_settings(options));
}

bool format_markdown_into(std::string_view text, const FormatOptions* options,
                          std::string* out, size_t max_output) {
  return format_document_into(text, resolve_settings(options), out,
                              max_output);
}

FormatResult format_markdown_with_result(std::string_view text,
                                         const FormatOptions* options) {
  FormatResult result;
  result.content = format_document(text, resolve_settings(options));
  result.changed = result.content != text;
  return result;
}

std::optional<FormatResult> format_markdown_with_result(
    std::string_view text, const FormatOptions* options, size_t max_output) {
  FormatResult result;
  if (!format_document_into(text, resolve_settings(options), &result.content,
                            max_output)) {
    return std::nullopt;
  }
  result.changed = result.content != text;
  return result;
}

std::string format_file_content(std::string_view text,
                                const FileOptions* options,
                                bool* meaning_changed) {
  std::string out;
  format_document_into(text, resolve_settings(options), &out, kNoOutputLimit,
                       meaning_changed);
  return out;
}

}  // namespace tidymark
