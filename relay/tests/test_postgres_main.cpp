// The tests' PostgreSQL server as a program.
// - no argument (the web suites): prints the address of a fresh database with
//   the relay's schema, or "skipped: " and why, and keeps the server until
//   standard input closes;
// - `start FILE` / `stop FILE` (a ctest fixture): starts a server that outlives
//   the program and writes its state to FILE, or stops the one FILE names.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "postgres_support.hpp"

int main(int argc, char** argv) {
  using sorbel::relay::test::postgres_server;
  if (argc == 3 && std::strcmp(argv[1], "stop") == 0) {
    ::setenv("SORBEL_TEST_POSTGRES_STATE", argv[2], 1);
    if (auto running = postgres_server::from_state()) running->stop();
    std::remove(argv[2]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "start") == 0) {
    ::unsetenv("SORBEL_TEST_POSTGRES_STATE");
    std::remove(argv[2]);
    postgres_server* pg = postgres_server::shared();
    // Without PostgreSQL the tests skip themselves, with the reason.
    if (!pg) std::printf("skipped: %s\n", postgres_server::why_absent().c_str());
    else if (!pg->detach(argv[2])) return 1;
    return 0;
  }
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
