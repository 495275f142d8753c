/*
 * Turns the argument list into a relay_config flag by flag, stopping at the first problem with a
 * usage_error. Two flags stand alone; every other flag takes the next argument as its value, and
 * the flags that set one positive number are looked up in a table of setters before the flags with
 * their own checks. After the loop the combination is checked: --data and --database exclude each
 * other, --migrate needs only --database, and otherwise --listen and one storage choice are
 * required. A repeated flag overwrites the earlier value, except --trusted-proxy, which adds to a
 * list.
 */
#include "options.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

#include "storage_postgres.hpp"

namespace sorbel::relay {
namespace {

// Succeeds only when the whole text is decimal digits that fit in 64 bits: "", "12x", "-1" and
// "+1" fail, and so does anything past 18446744073709551615.
bool parse_number(std::string_view text, std::uint64_t& out) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && ptr == end && !text.empty();
}

// The flags that each set one positive number.
struct cap_flag {
  std::string_view name;
  void (*set)(relay_config&, std::uint64_t);
};

// parse_options rejects 0 before any of these setters is called; rates become doubles and
// --slow-reader-seconds becomes a duration in seconds.
const cap_flag caps[] = {
    {"--quota-bytes", [](relay_config& c, std::uint64_t n) { c.limits.quota_bytes = n; }},
    {"--quota-total-bytes", [](relay_config& c, std::uint64_t n) { c.limits.quota_total_bytes = n; }},
    {"--max-message-bytes", [](relay_config& c, std::uint64_t n) { c.limits.max_message_bytes = n; }},
    {"--max-ranges-bytes", [](relay_config& c, std::uint64_t n) { c.limits.max_ranges_bytes = n; }},
    {"--max-connections", [](relay_config& c, std::uint64_t n) { c.max_connections = n; }},
    {"--max-connections-per-address", [](relay_config& c, std::uint64_t n) { c.max_connections_per_address = n; }},
    {"--reserved-connections", [](relay_config& c, std::uint64_t n) { c.reserved_connections = n; }},
    {"--max-handshakes", [](relay_config& c, std::uint64_t n) { c.max_handshakes = n; }},
    {"--max-owners-per-socket", [](relay_config& c, std::uint64_t n) { c.max_owners_per_socket = n; }},
    {"--max-loaded-owners", [](relay_config& c, std::uint64_t n) { c.max_loaded_owners = n; }},
    {"--max-owners-per-connection", [](relay_config& c, std::uint64_t n) { c.limits.max_owners_per_connection = n; }},
    {"--max-owners-per-minute", [](relay_config& c, std::uint64_t n) { c.limits.max_owners_per_minute = n; }},
    {"--max-new-owners-per-minute", [](relay_config& c, std::uint64_t n) { c.limits.max_new_owners_per_minute = n; }},
    // The older name of the cap, from when it counted per connection.
    {"--max-new-owners-per-connection", [](relay_config& c, std::uint64_t n) { c.limits.max_new_owners_per_minute = n; }},
    {"--max-messages-per-second", [](relay_config& c, std::uint64_t n) { c.max_messages_per_second = static_cast<double>(n); }},
    {"--send-queue-bytes", [](relay_config& c, std::uint64_t n) { c.send_queue_bytes = n; }},
    {"--slow-reader-seconds", [](relay_config& c, std::uint64_t n) { c.slow_reader_timeout = std::chrono::seconds(n); }},
    {"--answer-bytes-per-second", [](relay_config& c, std::uint64_t n) { c.answer_bytes_per_second = static_cast<double>(n); }},
    {"--network-answer-bytes-per-second",
     [](relay_config& c, std::uint64_t n) { c.network_answer_bytes_per_second = static_cast<double>(n); }},
    {"--answer-slice-bytes", [](relay_config& c, std::uint64_t n) { c.limits.answer_slice_bytes = n; }},
    {"--database-connections", [](relay_config& c, std::uint64_t n) { c.database_connections = n; }},
};

// A linear scan; null passes the flag on to the checks in parse_options.
const cap_flag* find_cap(std::string_view flag) {
  for (const auto& cap : caps)
    if (cap.name == flag) return &cap;
  return nullptr;
}

}  // namespace

std::variant<relay_config, usage_error> parse_options(std::span<const std::string_view> args) {
  relay_config config;
  bool listen = false, data = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // The two flags without a value are matched before the value check, so they may come last.
    if (flag == "--trust-forwarded-for") {
      config.trust_forwarded_for = true;
      continue;
    }
    if (flag == "--migrate") {
      config.migrate = true;
      continue;
    }
    // Every other flag, unknown ones too, needs a following argument: a lone unknown flag at the
    // end reports a missing value rather than an unknown option.
    if (i + 1 >= args.size()) return usage_error{"missing value for " + std::string(flag)};
    // Incrementing i consumes the value, so the next pass reads the flag after it.
    const std::string_view value = args[++i];
    std::uint64_t number = 0;
    if (const auto* cap = find_cap(flag)) {
      if (!parse_number(value, number) || number == 0) return usage_error{std::string(flag) + " takes a positive number"};
      cap->set(config, number);
      continue;
    }
    if (flag == "--quota-reserve-percent") {
      // Unlike the caps, 0 is accepted here.
      if (!parse_number(value, number) || number > 90) return usage_error{"--quota-reserve-percent takes 0 to 90"};
      config.quota_reserve_percent = static_cast<unsigned>(number);
    } else if (flag == "--ipv4-prefix") {
      if (!parse_number(value, number) || number < 8 || number > 32) return usage_error{"--ipv4-prefix takes 8 to 32"};
      config.ipv4_prefix_bits = static_cast<unsigned>(number);
    } else if (flag == "--trusted-proxy") {
      boost::system::error_code ec;
      const auto address = boost::asio::ip::make_address(std::string(value), ec);
      if (ec) return usage_error{"--trusted-proxy takes an IP address"};
      config.trusted_proxies.push_back(address);
    } else if (flag == "--listen") {
      // Splitting at the last colon keeps an IPv6 host such as [::1]:8080 whole; port 0 and an
      // empty host pass these checks.
      const auto colon = value.rfind(':');
      if (colon == std::string_view::npos || !parse_number(value.substr(colon + 1), number) || number > 65535)
        return usage_error{"--listen takes HOST:PORT"};
      config.host = std::string(value.substr(0, colon));
      // An IPv6 address may come in brackets.
      if (config.host.size() > 1 && config.host.front() == '[' && config.host.back() == ']')
        config.host = config.host.substr(1, config.host.size() - 2);
      config.port = static_cast<unsigned short>(number);
      listen = true;
    } else if (flag == "--data") {
      config.data = std::string(value);
      data = true;
    } else if (flag == "--database") {
      if (!is_postgres_url(value)) return usage_error{"--database takes a postgresql:// address"};
      config.database = std::string(value);
    } else if (flag == "--token-file") {
      // The whole file is read and then trimmed, so a file of blanks alone counts as empty.
      std::ifstream file{std::string(value)};
      if (!file) return usage_error{"cannot read the token file"};
      std::stringstream content;
      content << file.rdbuf();
      std::string token = content.str();
      // Blanks at either end go, as the devices trim the token they are given.
      const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
      while (!token.empty() && blank(token.back())) token.pop_back();
      std::size_t lead = 0;
      while (lead < token.size() && blank(token[lead])) ++lead;
      token.erase(0, lead);
      if (token.empty()) return usage_error{"the token file is empty"};
      config.token = std::move(token);
    } else {
      return usage_error{"unknown option " + std::string(flag)};
    }
  }
  // Checked after all flags are read, so these rules do not depend on the order of the flags.
  if (data && config.database) return usage_error{"--data and --database exclude each other"};
  if (config.migrate) {
    // A migration run returns here, so --listen is not required for it.
    if (!config.database) return usage_error{"--migrate takes --database"};
    return config;
  }
  if (!listen || (!data && !config.database)) return usage_error{"--listen and one of --data or --database are required"};
  return config;
}

}  // namespace sorbel::relay
