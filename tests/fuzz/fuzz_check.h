#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// What every fuzzer shares: the input as text, and a check whose failure is a finding (the
// process aborts, so libFuzzer keeps the input and the corpus replay fails).
namespace quillet::fuzz {

inline std::string_view Text(const std::uint8_t* aData, std::size_t aSize) {
  return {reinterpret_cast<const char*>(aData), aSize};
}

inline void Check(bool aHolds, const char* aWhat) {
  if (!aHolds) {
    std::fprintf(stderr, "fuzz check failed: %s\n", aWhat);
    std::abort();
  }
}

} // namespace quillet::fuzz
