/*
 * Turns the module's verdict into a result, and a result into a name and a yes or no for a store
 * action; whatever the mappings do not recognise is treated as rollback, which permits nothing.
 */
#include "kernel/identity/stack/anchors/anchor_result.h"

#include <cmath>
#include <iterator>

namespace kx::stack {

namespace {
constexpr int64_t kFirstRetriesMs[] = {2000, 4000, 8000};
constexpr int64_t kSteadyRetryMs = 300000;
}  // namespace

const char* anchorResultName(AnchorResult result) {
  switch (result) {
    case AnchorResult::Ok:
      return "ok";
    case AnchorResult::Unknown:
      return "unknown";
    case AnchorResult::Fork:
      return "fork";
    case AnchorResult::Rollback:
      return "rollback";
  }
  return "rollback";
}

AnchorResult anchorResultOfVerdict(const nlohmann::json& verdict) {
  if (!verdict.is_number()) return AnchorResult::Rollback;
  // Read as a double so that 2 and 2.0 give the same result; 2.5 matches no case below and ends as
  // rollback.
  const double v = verdict.get<double>();
  if (v == 0) return AnchorResult::Ok;
  if (v == 2) return AnchorResult::Fork;
  if (v == 3 || v == 4) return AnchorResult::Unknown;
  return AnchorResult::Rollback;
}

bool anchorPermits(AnchorResult result, AnchorAction action) {
  switch (result) {
    case AnchorResult::Ok:
      return true;
    case AnchorResult::Unknown:
      return action == AnchorAction::OpenAtBoot || action == AnchorAction::Read || action == AnchorAction::Receive;
    case AnchorResult::Fork:
    case AnchorResult::Rollback:
      return false;
  }
  return false;
}

int64_t anchorRetryDelayMs(int attempt) {
  constexpr int kFirst = static_cast<int>(std::size(kFirstRetriesMs));
  // Attempt 2 still reads the table (8000); attempt 3 is past its end and gets 300000, as does a
  // negative attempt.
  return attempt >= 0 && attempt < kFirst ? kFirstRetriesMs[attempt] : kSteadyRetryMs;
}

}  // namespace kx::stack
