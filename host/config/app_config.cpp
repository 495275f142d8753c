/*
 * Returns the one compiled-in configuration, a function-local constexpr static built at compile
 * time, so every call yields a reference to the same object with no run-time initialisation; only
 * the updater's endpoint and public key come from build-setting macros rather than literals.
 */
#include "config/app_config.hpp"

#include "build_settings.hpp"

namespace sorbel::config {

const app_config& compiled_config() {
  static constexpr app_config config{
      .identifier = "app.sorbel.recipes",
      .package = {.product_name = "Sorbel", .version = "0.2.0"},
      .windows = {{{
          .label = "main",
          .title = "Sorbel",
          .width = 1200,
          .height = 800,
          .min_width = 800,
          .min_height = 600,
      }}},
      .desktop_schemes = {"sorbel"},
      .updater = {.endpoint = SORBEL_UPDATE_ENDPOINT, .public_key = SORBEL_UPDATE_PUBLIC_KEY},
      .origin = "http://sorbel.localhost",
  };
  return config;
}

}  // namespace sorbel::config
