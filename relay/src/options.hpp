// The command line of sorbel-relay.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "server_state.hpp"

namespace sorbel::relay {

// Its message is printed by main, followed by the usage text, before exiting with status 2.
struct usage_error {
  std::string message;
};

// Reads the arguments after the program name; the token file is read here too.
std::variant<relay_config, usage_error> parse_options(std::span<const std::string_view> args);

// Two forms: a serving run, needing --listen and exactly one of --data or --database, and a
// migration run, needing only --database; parentheses mark one required choice and brackets
// optional flags.
inline constexpr std::string_view usage =
    "usage: sorbel-relay --listen HOST:PORT (--data DIR | --database postgresql://...) [--token-file FILE]\n"
    "                    [--quota-bytes N] [--quota-total-bytes N] [--quota-reserve-percent N]\n"
    "                    [--max-message-bytes N] [--max-ranges-bytes N]\n"
    "                    [--max-connections N] [--reserved-connections N] [--max-handshakes N]\n"
    "                    [--max-connections-per-address N] [--ipv4-prefix BITS] [--trusted-proxy ADDRESS] [--trust-forwarded-for]\n"
    "                    [--max-owners-per-socket N] [--max-loaded-owners N] [--max-owners-per-connection N]\n"
    "                    [--max-owners-per-minute N] [--max-new-owners-per-minute N]\n"
    "                    [--max-messages-per-second N] [--send-queue-bytes N] [--slow-reader-seconds N]\n"
    "                    [--answer-bytes-per-second N] [--network-answer-bytes-per-second N]\n"
    "                    [--answer-slice-bytes N] [--database-connections N]\n"
    "       sorbel-relay --database postgresql://... --migrate\n";

}  // namespace sorbel::relay
