#pragma once
// The deep-link service: keeps the link the program was started with (or that a
// second start handed over) and announces every such link as an opened link.

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/events.hpp"
#include "services/service.hpp"

namespace sorbel::services {

// True when `text` parses as an absolute URL whose scheme is one of `schemes`.
bool is_link_of_scheme(std::string_view text, std::span<const std::string_view> schemes);

// The link in a command line (program path excluded): exactly one argument,
// which must be a URL of one of `schemes`.
std::optional<std::string> link_from_args(std::span<const std::string> args,
                                          std::span<const std::string_view> schemes);

class deep_links_service : public service {
 public:
  static constexpr std::string_view service_name = "deep-links";
  static constexpr std::string_view opened_link_event = "opened-link";

  // Links are announced through `events`, towards the page.
  deep_links_service(std::vector<std::string_view> schemes, event_sink& events);

  // Service start-up: reads the command line and announces its link at once.
  void start(std::span<const std::string> args);

  // A link from a second start; ignored unless it is a link of our schemes.
  bool open(std::string_view link);

  std::vector<std::string> current_link() const;

  // The link of this launch's command line, handed out once: a reload or a
  // second look of the page must not act on it again.
  std::optional<std::string> take_start_link();

  std::string_view name() const override { return service_name; }
  bool has_command(std::string_view command) const override { return command == "get_current"; }
  void call(std::string_view command, const json&, reply_fn reply) override;

 private:
  void keep_and_announce(std::string link);

  std::vector<std::string_view> schemes_;
  event_sink& events_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
  std::optional<std::string> start_link_;
};

}  // namespace sorbel::services
