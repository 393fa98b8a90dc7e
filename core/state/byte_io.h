#pragma once
// Fixed-width integers in the two byte orders the core's records use (state records and bundles are
// little-endian, the published pool post big-endian), and a bounds-checked cursor for parsers of
// bytes from strangers: every read says whether it fitted, nothing reads past the end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx::corestate {

using Bytes = std::vector<uint8_t>;

inline void putLe32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void putLe64(Bytes& out, uint64_t v) {
  for (int s = 0; s < 64; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void putBe32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void putBe64(Bytes& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void putBytes(Bytes& out, const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }

inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t readBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

inline uint64_t readBe64(const uint8_t* p) { return uint64_t{readBe32(p)} << 32 | readBe32(p + 4); }

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  [[nodiscard]] size_t remaining() const { return size_ - pos_; }
  [[nodiscard]] bool atEnd() const { return pos_ == size_; }

  [[nodiscard]] bool u8(uint8_t& out) {
    if (remaining() < 1) return false;
    out = data_[pos_++];
    return true;
  }
  [[nodiscard]] bool le32(uint32_t& out) {
    if (remaining() < 4) return false;
    out = readLe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  [[nodiscard]] bool be32(uint32_t& out) {
    if (remaining() < 4) return false;
    out = readBe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  [[nodiscard]] bool le64(uint64_t& out) {
    if (remaining() < 8) return false;
    out = 0;
    for (int i = 7; i >= 0; --i) out = out << 8 | data_[pos_ + static_cast<size_t>(i)];
    pos_ += 8;
    return true;
  }
  // Copies `size` bytes into `out` (a fixed buffer of the caller's).
  [[nodiscard]] bool copy(uint8_t* out, size_t size) {
    if (remaining() < size) return false;
    std::memcpy(out, data_ + pos_, size);
    pos_ += size;
    return true;
  }
  // Points at the next `size` bytes without copying them.
  [[nodiscard]] bool view(const uint8_t*& out, size_t size) {
    if (remaining() < size) return false;
    out = data_ + pos_;
    pos_ += size;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace kx::corestate
