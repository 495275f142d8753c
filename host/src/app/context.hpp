#pragma once
// The host context: everything the application is built from, assembled once
// on the context thread from compiled-in data.

#include <cstdint>
#include <pthread.h>

#include <functional>
#include <span>

#include "assets/embedded_table.hpp"
#include "config/app_config.hpp"

namespace sorbel::app {

struct host_context {
  const config::app_config* config = nullptr;
  config::package_info package;
  std::span<const std::uint8_t> window_icon;  // 16 x 16 RGBA
  std::span<const config::icon_image> window_icons;  // every size, the 16 x 16 one among them
  const assets::embedded_table* files = nullptr;
};

host_context generated_context(const assets::embedded_table& files);

// The context thread's stack: deep recursion in the context's construction
// must not depend on the platform's default thread size.
inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

using context_factory = std::function<host_context(const assets::embedded_table&)>;
// Same signature as pthread_create, so a test can make thread creation fail.
using thread_spawner = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Runs `make` on a thread with an 8 MiB stack and waits for it. Ends the
// process with 101 when the thread cannot start or `make` throws.
host_context build_context_on_thread(const assets::embedded_table& files, const context_factory& make,
                                     thread_spawner spawn = pthread_create);

}  // namespace sorbel::app
