#pragma once
// Semantic versions, compared by precedence (build metadata ignored).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel::services {

struct semver {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;

  std::strong_ordering operator<=>(const semver& other) const;
  bool operator==(const semver& other) const { return (*this <=> other) == 0; }
};

// Accepts one leading "v".
std::optional<semver> parse_semver(std::string_view text);

}  // namespace sorbel::services
