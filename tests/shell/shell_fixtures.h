#pragma once
// The minisign fixtures in fixtures/ were made with minisign 0.11 and throw-away key pairs whose
// secret halves were not kept:
//   minisign -G -W -p update_key.pub -s update_key.sec   (other_key.pub the same way)
//   minisign -S -s update_key.sec -m release.bin -x release.bin.minisig
//            -t $'timestamp:1767000000\tfile:kestrix\tversion:0.2.2'
//   minisign -S -l -s update_key.sec -m release.bin -x release.bin.legacy.minisig
//            -t 'version:0.2.2 file:kestrix'

#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>

namespace kx::shell::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixture(const std::string& name) {
  return readFile(std::string(KX_SHELL_FIXTURES_DIR) + "/" + name);
}

inline void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace kx::shell::test
