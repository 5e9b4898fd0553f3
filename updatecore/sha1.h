// SHA-1 over a stream of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavir {

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(const void* data, size_t size);
  // The digest as 40 lower-case hexadecimal digits. Call once, at the end.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 20 bytes as 40 lower-case hexadecimal digits, high four bits first.
std::string toHex(const std::array<uint8_t, 20>& digest);

}  // namespace tavir
