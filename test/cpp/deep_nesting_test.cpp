// Deeply nested input must not grow the stack: each document is parsed (and
// rendered) on a thread whose stack is far smaller than the nesting depth
// would need with recursion.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "html_renderer.h"
#include "parser/parser.h"

namespace tidymark {
namespace {

// Small enough that one frame per nesting level would overflow it many
// times over at these depths.
constexpr size_t kSmallStack = 256 * 1024;
constexpr size_t kDepth = 1000000;

struct Job {
  std::string source;
  size_t events = 0;
  size_t html_bytes = 0;
};

void* parse_job(void* arg) {
  Job* job = static_cast<Job*>(arg);
  const Document doc = parse_document(job->source);
  job->events = doc.events.size();
  job->html_bytes = render_html(job->source, doc).size();
  return nullptr;
}

// Runs the job on a thread with a small stack; returns false if the thread
// could not be started.
bool run_on_small_stack(Job* job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, parse_job, job) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct DeepCase {
  const char* name;
  std::string (*make)();
  size_t min_events;  // proves the nesting was really parsed
};

const DeepCase kDeepCases[] = {
    {"BlockQuotes", [] { return repeat("> ", kDepth) + "a\n"; }, 2 * kDepth},
    {"BulletLists",  // "- - -" alone would be a thematic break
     [] { return repeat("- ", kDepth) + "a\n"; }, 4 * kDepth},
    {"OrderedLists", [] { return repeat("1. ", kDepth) + "a\n"; }, 4 * kDepth},
    {"QuotesInLists", [] { return repeat("- > ", kDepth / 2) + "a\n"; },
     3 * kDepth},
    {"Emphasis",
     [] { return std::string(kDepth, '*') + "a" + std::string(kDepth, '*'); },
     1},
    {"Brackets",
     [] { return std::string(kDepth, '[') + "a" + std::string(kDepth, ']'); },
     1},
};

class DeepNesting : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepNesting, ParsesOnASmallStack) {
  Job job;
  job.source = GetParam().make();
  ASSERT_TRUE(run_on_small_stack(&job));
  EXPECT_GE(job.events, GetParam().min_events);
  EXPECT_GT(job.html_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Parser, DeepNesting, testing::ValuesIn(kDeepCases),
                         [](const testing::TestParamInfo<DeepCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tidymark
