#pragma once
// Seeds for the readers of stored files: each file's plaintext as its owner writes it, the shapes
// older or damaged files take next to them (cut short, lengths promising more than the bytes,
// nesting far deeper than any real value, repeated ids, numbers out of every range), contact codes
// and safety-number texts as people paste and scan them, and the inputs that once broke a reader.

#include <filesystem>

namespace kx::fuzz {

// Writes DIR/read_outbox/…, DIR/read_seen_log/…, DIR/read_conversations/…, DIR/read_settings/…,
// DIR/read_sealed_records/… and DIR/read_contact_code/…; and copies the inputs kept under
// fuzz/regressions/<target>/ into DIR/<target>/.
void writeStoredSeeds(const std::filesystem::path& dir);

}  // namespace kx::fuzz
