/*
 * Parses a URL's scheme. At construction it takes a single command-line argument with a listed
 * scheme as the current link, announces it, and serves it through get_current.
 */
#include "deep_link_service.hpp"

#include <algorithm>
#include <cctype>

namespace sorbel::services {

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  // Something must follow the scheme, and a URL holds no blanks or controls.
  auto rest = url.substr(colon + 1);
  if (rest.empty() || std::any_of(rest.begin(), rest.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
      })) {
    return std::nullopt;
  }
  return scheme;
}

deep_link_service::deep_link_service(const std::vector<std::string>& args, std::vector<std::string> schemes,
                                     event_sink& events)
    : command_service("deep_link") {
  if (args.size() == 1) {
    auto scheme = url_scheme(args.front());
    // The listed schemes are compared, exactly as given, against the lower-cased scheme.
    if (scheme && std::find(schemes.begin(), schemes.end(), *scheme) != schemes.end()) {
      current_ = std::vector<std::string>{args.front()};
      events.emit(opened_link_event, *current_);
    }
  }
  on("get_current", [this](const json&, reply_fn reply) {
    // Every call gets the same link as a one-element array, or null when there is none.
    reply(current_ ? json(*current_) : json(nullptr));
  });
}

}  // namespace sorbel::services
