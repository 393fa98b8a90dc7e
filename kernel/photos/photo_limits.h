#pragma once
// The fixed sizes of photos: what is sent, what is collected, what is kept. Senders and
// receivers of other versions rely on the chunk layout, so these are wire facts, not tuning.

#include <cstddef>
#include <cstdint>

namespace kx::photos {

inline constexpr size_t kChunkSize = 20480;
inline constexpr size_t kFullChunks = 12;
inline constexpr size_t kFullLimit = kChunkSize * kFullChunks;  // 245 760
inline constexpr size_t kPartTextLimit = 27308;                 // ceil(20 480 / 3) * 4
inline constexpr size_t kInputLimit = 26214400;                 // 25 MiB
inline constexpr uint64_t kSourcePixelLimit = 50000000;
inline constexpr uint64_t kFallbackPixelLimit = 16000000;

inline constexpr int kDefaultLongEdge = 1920;
inline constexpr double kDefaultQuality = 0.85;
inline constexpr int kSmallerLongEdge = 1280;
inline constexpr double kSmallerQuality = 0.75;
inline constexpr int kThumbLongEdge = 320;
inline constexpr double kThumbQuality = 0.7;

inline constexpr size_t kPhotosPerHour = 10;
inline constexpr int64_t kQueuedGiveUpMs = 24 * 3600000LL;

inline constexpr size_t kAssembliesPerSender = 2;
inline constexpr size_t kAssembliesTotal = 4;
inline constexpr size_t kReservationTotal = 3 * 1024 * 1024;
inline constexpr size_t kPerSenderBudget = 1024 * 1024 + 2 * (kFullLimit + kChunkSize);  // 1 581 056
inline constexpr int64_t kAssemblyTimeoutMs = 600000;
inline constexpr size_t kRememberedKeys = 256;
inline constexpr int64_t kRememberMs = 600000;
inline constexpr size_t kSenderIdLimit = 256;

inline constexpr size_t kStoreCount = 50;
inline constexpr size_t kStoreBytes = 12582912;  // 12 MiB
inline constexpr size_t kContactStoreCount = 10;
inline constexpr size_t kContactStoreBytes = 1048576;
inline constexpr int64_t kStoreAgeMs = 720 * 3600000LL;  // 30 days
inline constexpr size_t kNoteContacts = 64;

inline constexpr const char* kFallbackText = "Photo sent. Update kestrix to see it.";

}  // namespace kx::photos
