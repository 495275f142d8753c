/*
 * Recognises links of the program's schemes the way a URL parser would read them, and keeps the
 * latest one. start takes the link from a one-argument command line and also saves it as the start
 * link, which get_current hands out once; open announces links that arrive later. Every accepted
 * link becomes current_ and is emitted as a one-element list, with the mutex guarding both stored
 * links.
 */
#include "services/deep_links.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sorbel::services {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Host of a URL whose scheme the URL standard does not know: any text without
// the forbidden host code points, or a bracketed IPv6 address.
bool is_opaque_host(std::string_view host) {
  if (host.starts_with('[')) {
    // The bracketed form needs at least one character inside, and only hex digits, colons and
    // dots: "[::1]" passes and "[]" does not.
    return host.size() > 2 && host.ends_with(']') &&
           std::all_of(host.begin() + 1, host.end() - 1,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
  }
  // The length is given explicitly because the set begins with a NUL, which would otherwise end
  // the literal.
  static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return host.find_first_of(forbidden) == std::string_view::npos;
}

bool is_authority(std::string_view authority) {
  // User information up to the last '@' is not checked.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  const auto colon = authority.rfind(':');
  // A ':' followed by a ']' lies inside a bracketed address, so "[::1]" stays a whole host while
  // "[::1]:80" takes port 80.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const auto port = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    // The length check keeps stoul from overflowing; "host:" with an empty port passes, and
    // "host:99999" fails.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return false;
  }
  return is_opaque_host(host);
}

// As a URL parser reads its input: leading and trailing controls and spaces
// dropped, tabs and line breaks removed everywhere.
std::string clean_input(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  std::string out;
  for (char c : s) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool is_link_of_scheme(std::string_view input, std::span<const std::string_view> schemes) {
  const auto cleaned = clean_input(input);
  const std::string_view text = cleaned;
  const auto colon = text.find(':');
  // The scheme must be non-empty and start with a letter.
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  const auto scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return false;
  const bool ours = std::any_of(schemes.begin(), schemes.end(), [&](std::string_view s) {
    return s.size() == scheme.size() && std::equal(s.begin(), s.end(), scheme.begin(), [](char a, char b) {
             // Schemes match without regard to ASCII case.
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
  if (!ours) return false;
  auto rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Only the authority, up to the first '/', '?' or '#', is checked; a link without "//" is
    // accepted as it stands.
    return is_authority(rest.substr(0, rest.find_first_of("/?#")));
  }
  return true;
}

std::optional<std::string> link_from_args(std::span<const std::string> args,
                                          std::span<const std::string_view> schemes) {
  // Takes exactly one argument, and returns it cleaned, as open would keep it.
  if (args.size() != 1 || !is_link_of_scheme(args[0], schemes)) return std::nullopt;
  return clean_input(args[0]);
}

deep_links_service::deep_links_service(std::vector<std::string_view> schemes, event_sink& events)
    : schemes_(std::move(schemes)), events_(events) {}

void deep_links_service::start(std::span<const std::string> args) {
  auto link = link_from_args(args, schemes_);
  if (!link) return;
  {
    std::lock_guard lock(mutex_);
    start_link_ = *link;
  }
  keep_and_announce(std::move(*link));
}

std::optional<std::string> deep_links_service::take_start_link() {
  std::lock_guard lock(mutex_);
  // Hands the start link out once; later calls get nullopt.
  return std::exchange(start_link_, std::nullopt);
}

bool deep_links_service::open(std::string_view link) {
  if (!is_link_of_scheme(link, schemes_)) return false;
  // start_link_ is left alone, so get_current never returns a link opened later.
  keep_and_announce(clean_input(link));
  return true;
}

std::vector<std::string> deep_links_service::current_link() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void deep_links_service::call(std::string_view command, const json&, reply_fn reply) {
  if (command != "get_current") {
    reply(error{error_code::not_found, "command " + std::string(service_name) + "." + std::string(command) + " not found"});
    return;
  }
  // The page asks once it listens; links announced after that reached it already.
  auto link = take_start_link();
  reply(link ? json(std::vector<std::string>{*link}) : json(nullptr));
}

void deep_links_service::keep_and_announce(std::string link) {
  std::vector<std::string> list{std::move(link)};
  {
    std::lock_guard lock(mutex_);
    current_ = list;
  }
  // Emitted outside the lock, so a listener that calls current_link cannot block on the mutex.
  events_.emit(opened_link_event, json(list));
}

}  // namespace sorbel::services
