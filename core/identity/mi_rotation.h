#pragma once
// MI rotation: a statement by which an account's master identity hands over to a new one. All
// integers big-endian.
//
//   body      = "MR" ‖ format 0x01 ‖ session ID (33: 0x05 ‖ account) ‖ generation (8) ‖
//               old MI account ID (32) ‖ new MI public key (1984)
//   statement = body ‖ hybrid signature by the old MI (3373) ‖ hybrid signature by the new MI (3373)
//
// 8806 bytes in all. Both signatures cover the same body under domain "nodra-proto-mi-rotate-v0":
// the old key's authorises the handover, the new key's proves that whoever names it holds it (so
// nobody can rotate an account onto a key it does not own). The generation is the new MI's: 1 for
// the first rotation away from the original MI, one more for each after.
//
//   probe_mi_rotate_sign       (old master 32, new master 32, session ID 33, generation ≥ 1)
//   probe_mi_rotate_sign_words (old words, new words, session ID, generation): each MI given as
//       the 25 recovery-word indices of the boot seed it comes from (words → seed, as the
//       account's recovery phrase encodes one → boot master → MI), so a user can rotate away from
//       a key whose only copy is the key card
//   probe_mi_rotate_verify     (statement, old MI public key 1984, known generation ≥ 0) →
//       ProbeMiRotation {generation, new_mi, outcome, session_id}; outcome 0: the next rotation
//       (generation = known + 1: adopt new_mi), 1: already behind (generation ≤ known: a replay),
//       2: ahead (generation > known + 1: the rotations in between are missing).
// A statement that does not verify under the old key, or names the old key as the new one, fails
// with "probe: mi-rotation fejlede", as does any malformed argument.

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::coreid {

inline constexpr const char* kMiRotationDomain = "nodra-proto-mi-rotate-v0";
inline constexpr size_t kRotationBodySize = 3 + 33 + 8 + 32 + 1984;
inline constexpr size_t kRotationStatementSize = kRotationBodySize + 2 * 3373;

void addMiRotationOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::coreid
