#pragma once
// SORBEL_BENCH_QUICK=1: the benchmark programs run at small sizes, only to show
// that they still run and print their figures.

#include <cstdlib>
#include <string_view>

namespace sorbel::bench {

inline bool quick() {
  static const bool on = [] {
    const char* value = std::getenv("SORBEL_BENCH_QUICK");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

// The full size, or the small one in a quick run.
template <typename T>
T sized(T full, T small) {
  return quick() ? small : full;
}

}  // namespace sorbel::bench
