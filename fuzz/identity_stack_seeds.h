#pragma once
// Seeds for the identity stack's readers: a core state as the module makes it, its bundle and a
// one-time-key pool post; a saved anchor and posts; device views, master-identity texts, directory
// entries and bundle-set posts as a peer publishes them.

#include <filesystem>

namespace kx::fuzz {

// Writes DIR/core_state/…, DIR/device_list/…, DIR/anchor_check/…, DIR/mi_record/… and
// DIR/directory_texts/….
void writeIdentityStackSeeds(const std::filesystem::path& dir);

}  // namespace kx::fuzz
