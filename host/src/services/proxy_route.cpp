/*
 * Decides from the proxy environment variables whether a scheme and host use a proxy. proxy_for
 * picks the first non-empty proxy variable for the scheme, falling back to all_proxy, and then
 * asks no_proxy_matches whether the host is exempt. no_proxy_matches splits the list into entries,
 * and entry_matches tests each one either as an address or CIDR range, compared as raw bytes, or
 * as a domain suffix.
 */
#include "services/proxy_route.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace sorbel::services {
namespace {

// Case is folded one byte at a time with std::tolower.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Requires more than two characters, so "[]" is returned unchanged.
std::string_view unbracket(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// An address as 16 bytes (IPv4 in the first four) and its family.
struct raw_address {
  int family = 0;
  std::array<unsigned char, 16> bytes{};
};

// IPv4 is tried first and fills only the first four bytes; the rest stay zero.
std::optional<raw_address> parse_address(std::string_view text) {
  const std::string s(unbracket(text));
  raw_address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET6;
    return a;
  }
  return std::nullopt;
}

bool same_prefix(const raw_address& a, const raw_address& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

bool entry_matches(std::string_view entry, const std::string& host) {
  const auto slash = entry.find('/');
  const auto address = parse_address(host);
  // The entry counts as an address whenever the text before any slash parses as one; a host of the
  // other family never matches it.
  if (auto range = parse_address(entry.substr(0, slash))) {
    if (!address || address->family != range->family) return false;
    const int width = range->family == AF_INET ? 32 : 128;
    int bits = width;
    if (slash != std::string_view::npos) {
      const auto digits = entry.substr(slash + 1);
      // The prefix must be one to three digits no larger than the width. A malformed prefix makes
      // the entry match nothing rather than fall through to the name check. With no slash, the
      // full width means an exact address.
      if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
      bits = std::stoi(std::string(digits));
      if (bits > width) return false;
    }
    return same_prefix(*address, *range, bits);
  }
  while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (entry.empty()) return false;
  const auto name = lower(entry);
  // A suffix match needs a dot before it: "api.example.com" matches "example.com", but
  // "badexample.com" does not.
  return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

// An empty value counts as unset, so an empty https_proxy falls through to HTTPS_PROXY.
std::optional<std::string> first_set(environment_reader read, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = read(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool no_proxy_matches(std::string_view list, std::string_view raw_host) {
  // The host gets the same folding as the entries: brackets and trailing dots are removed and it
  // is lower-cased.
  std::string host = lower(unbracket(raw_host));
  while (!host.empty() && host.back() == '.') host.pop_back();
  std::size_t at = 0;
  while (at < list.size()) {
    // Commas, spaces and tabs all separate entries; runs of them produce empty entries, which are
    // skipped.
    const auto end = list.find_first_of(", \t", at);
    const auto entry = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? list.size() : end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry_matches(entry, host)) return true;
  }
  return false;
}

std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host, environment_reader read) {
  const auto s = lower(scheme);
  std::optional<std::string> proxy =
      s == "https" ? first_set(read, {"https_proxy", "HTTPS_PROXY"}) : first_set(read, {"http_proxy"});
  if (!proxy) proxy = first_set(read, {"all_proxy", "ALL_PROXY"});
  if (!proxy) return std::nullopt;
  // no_proxy is consulted only once some proxy has been found.
  if (auto except = first_set(read, {"no_proxy", "NO_PROXY"}); except && no_proxy_matches(*except, host)) {
    return std::nullopt;
  }
  return proxy;
}

}  // namespace sorbel::services
