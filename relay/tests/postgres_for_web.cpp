// Starts the tests' PostgreSQL server for the web suites: prints the address of
// a fresh database with the relay's schema (or "skipped: " and why) and keeps
// the server until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "postgres_support.hpp"

int main() {
  using sorbel::relay::test::postgres_server;
  postgres_server* pg = postgres_server::shared();
  if (!pg) {
    std::printf("skipped: %s\n", postgres_server::why_absent().c_str());
    return 0;
  }
  std::printf("%s\n", pg->fresh_database_migrated().c_str());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
