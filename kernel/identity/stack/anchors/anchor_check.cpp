/*
 * Runs one anchor check: fetches the mailbox's posts, reads the session record, sends both to the
 * core module and turns its verdict into a result. run puts a time limit around the whole of
 * checkOnce, and checkOnce puts a shorter one around the fetch alone. checkAnchorAtBoot uses the
 * same check to decide whether the store opens.
 */
#include "kernel/identity/stack/anchors/anchor_check.h"

#include <sodium.h>

#include <optional>
#include <stdexcept>

#include "kernel/identity/stack/anchors/within_limit.h"

namespace kx::stack {

namespace {

using nlohmann::json;

// The newest posts of the right size, joined as the module takes them.
Bytes joinedPosts(const std::vector<Bytes>& posts) {
  std::vector<const Bytes*> kept;
  for (const auto& post : posts) {
    if (post.size() == kAnchorPostSize) kept.push_back(&post);
  }
  // Wrong sizes are already gone, so they take no place among the 64. With 70 posts left, the
  // oldest 6 are skipped and 64 * 108 = 6912 bytes are joined.
  const size_t skip = kept.size() > kAnchorMaxPosts ? kept.size() - kAnchorMaxPosts : 0;
  Bytes out;
  out.reserve((kept.size() - skip) * kAnchorPostSize);
  for (size_t i = skip; i < kept.size(); ++i) out.insert(out.end(), kept[i]->begin(), kept[i]->end());
  return out;
}

}  // namespace

AnchorCheck::AnchorCheck(EventLoop& loop, CoreExecutor& executor, AnchorCheckHooks hooks)
    : loop_(loop), executor_(executor), hooks_(std::move(hooks)) {
  if (!hooks_.subject || !hooks_.fetchPosts) throw std::invalid_argument("anchor-check");
}

Task<AnchorCheckOutcome> AnchorCheck::run() {
  std::optional<AnchorCheckOutcome> outcome = co_await withinLimit(loop_, kAnchorCheckLimitMs, checkOnce());
  // No value means the check did not finish in time, which counts as unknown and unanswered.
  co_return outcome.value_or(AnchorCheckOutcome{AnchorResult::Unknown, false});
}

Task<AnchorCheckOutcome> AnchorCheck::checkOnce() {
  std::optional<std::vector<Bytes>> posts = co_await withinLimit(loop_, kAnchorFetchLimitMs, hooks_.fetchPosts());
  // Tells the module an unreachable mailbox from an empty one, since both send no posts.
  const bool reached = posts.has_value();
  Bytes joined = reached ? joinedPosts(*posts) : Bytes{};

  // The record is read after the fetch, so its secret state is not held while the network is slow.
  AnchorSubject subject = hooks_.subject();
  json request = {{"kind", "anchor-check"},
                  {"state", json::binary(std::move(subject.state))},
                  {"device", subject.device},
                  {"blob", json::binary(std::move(subject.blob))},
                  {"generation", subject.generation},
                  {"posts", json::binary(std::move(joined))},
                  {"reached", reached}};
  // The move normally leaves this empty and the request holding the secret; any bytes still here
  // are wiped.
  if (!subject.state.empty()) sodium_memzero(subject.state.data(), subject.state.size());
  ExecutorAnswer answer = co_await executor_.run(std::move(request));
  if (!answer.ok) co_return AnchorCheckOutcome{AnchorResult::Unknown, false};
  // An answer without a verdict of 0, 2, 3 or 4 confirms nothing, as the module's own verdict 1.
  const bool hasVerdict = answer.value.is_object() && answer.value.contains("verdict");
  co_return AnchorCheckOutcome{anchorResultOfVerdict(hasVerdict ? answer.value["verdict"] : json()), true};
}

Task<BootAnchorOutcome> checkAnchorAtBoot(AnchorCheck& check) {
  AnchorCheckOutcome outcome = co_await check.run();
  // Both conditions matter: an "unknown" from a timeout has answered false and keeps the store
  // closed, while the module's own "unknown" can open it.
  const bool opens = outcome.answered && anchorPermits(outcome.result, AnchorAction::OpenAtBoot);
  co_return BootAnchorOutcome{outcome.result, opens};
}

}  // namespace kx::stack
