/*
 * Parses semantic version strings and orders them. parse_semver accepts an optional leading 'v',
 * checks and drops build metadata, splits off pre-release identifiers at the first '-', and
 * requires exactly three numeric core parts. operator<=> compares the core numbers, then the
 * pre-release identifiers, using the same digit test the parser uses.
 */
#include "services/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace sorbel::services {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Rejects leading zeros such as "01". A value too large for 64 bits makes from_chars fail, which
// also gives nullopt.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty parts are kept: "1..2" gives "1", "", "2", and "" gives one empty part. The callers reject
// empty parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto i = s.find(sep);
    parts.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return parts;
    s.remove_prefix(i + 1);
  }
}

}  // namespace

std::optional<semver> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build identifiers must not be empty. The metadata is then discarded, so it takes no part in
  // ordering.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (id.empty()) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  semver v;
  // Only the first '-' splits; later hyphens stay inside identifiers such as "alpha-1". A numeric
  // identifier may not have a leading zero.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (id.empty() || (all_digits(id) && id.size() > 1 && id.front() == '0')) return std::nullopt;
      if (!std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; })) {
        return std::nullopt;
      }
      v.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering semver::operator<=>(const semver& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (prerelease.empty() && o.prerelease.empty()) return std::strong_ordering::equal;
  if (prerelease.empty()) return std::strong_ordering::greater;
  if (o.prerelease.empty()) return std::strong_ordering::less;
  // Example: "1.0.0-2" is less than "1.0.0-10", because the shorter all-digit identifier is the
  // smaller number.
  for (std::size_t i = 0; i < std::min(prerelease.size(), o.prerelease.size()); ++i) {
    const auto& a = prerelease[i];
    const auto& b = o.prerelease[i];
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      if (auto c = a.size() <=> b.size(); c != 0) return c;  // no leading zeros, so length orders
      if (auto c = a.compare(b) <=> 0; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier sorts before an alphanumeric one.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.compare(b) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal, the longer list is greater: "1.0.0-alpha" is less than
  // "1.0.0-alpha.1".
  return prerelease.size() <=> o.prerelease.size();
}

}  // namespace sorbel::services
