#pragma once
// Deep links: a link of one of the program's URL schemes given as the only
// command-line argument becomes the current link and is announced at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_service.hpp"
#include "events.hpp"

namespace sorbel::services {

inline constexpr std::string_view opened_link_event = "deep-link://new-url";

// The scheme of an absolute URL ("sorbel" of "sorbel://import?x"), lower-cased.
std::optional<std::string> url_scheme(std::string_view url);

class deep_link_service : public command_service {
 public:
  // `args` are the command-line arguments without the program path.
  deep_link_service(const std::vector<std::string>& args, std::vector<std::string> schemes, event_sink& events);

  const std::optional<std::vector<std::string>>& current() const { return current_; }

 private:
  std::optional<std::vector<std::string>> current_;
};

}  // namespace sorbel::services
