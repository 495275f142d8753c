// The host for the update end-to-end test: the same program, with its updates
// from the address and key in SORBEL_TEST_UPDATE_ENDPOINT and
// SORBEL_TEST_UPDATE_KEY, over plain http on the loopback.
#include <cstdlib>

#include "app/run.hpp"

int main() {
  const char* endpoint = std::getenv("SORBEL_TEST_UPDATE_ENDPOINT");
  const char* key = std::getenv("SORBEL_TEST_UPDATE_KEY");
  sorbel::app::run({endpoint ? endpoint : "", key ? key : "", true});
}
