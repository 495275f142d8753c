// sorbel-relay: keeps owners' encrypted changes and reconciles them with their devices.
#include <cstdio>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "server.hpp"
#include "storage_postgres.hpp"

int main(int argc, char** argv) {
  using namespace sorbel::relay;
  // Leaves out argv[0], the program name.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parse_options(args);
  if (auto* error = std::get_if<usage_error>(&parsed)) {
    std::fprintf(stderr, "%s\n%.*s", error->message.c_str(), static_cast<int>(usage.size()), usage.data());
    // Status 2 marks a usage error, 1 a failure while starting.
    return 2;
  }
  const relay_config config = std::get<relay_config>(parsed);
  // A migration run updates the schema and exits without listening; parse_options refuses
  // --migrate without --database, so the dereference has a value.
  if (config.migrate) {
    if (auto failed = migrate_postgres(*config.database)) {
      std::fprintf(stderr, "migration failed: %s\n", failed->message.c_str());
      return 1;
    }
    std::printf("schema at version %d\n", postgres_schema_version);
    return 0;
  }
  auto created = server::create(config);
  if (auto* error = std::get_if<std::string>(&created)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  auto& relay = *std::get<std::unique_ptr<server>>(created);
  relay.handle_signals();
  // A colon in the host means an IPv6 address, which the printed URL needs in brackets;
  // parse_options has already removed any brackets it was given.
  const bool v6 = config.host.find(':') != std::string::npos;
  std::printf("listening on ws://%s%s%s:%u\n", v6 ? "[" : "", config.host.c_str(), v6 ? "]" : "", relay.port());
  std::fflush(stdout);
  relay.run();
  return 0;
}
