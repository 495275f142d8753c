/*
 * Assembles the host context from the compiled-in config, the icons and the embedded file table,
 * and runs a context factory on its own pthread with an 8 MiB stack, joining it before returning.
 * An exception in the factory is caught on that thread and turned into a fatal error on the
 * caller's.
 */
#include "app/context.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/fatal.hpp"

namespace sorbel::app {

host_context generated_context(const assets::embedded_table& files) {
  const auto& config = config::compiled_config();
  host_context context;
  context.config = &config;
  context.package = config.package;
  context.window_icon = config::window_icon_rgba();
  context.window_icons = config::window_icons();
  context.files = &files;
  return context;
}

namespace {

struct context_job {
  const assets::embedded_table* files;
  const context_factory* make;
  std::optional<host_context> result;
  std::string panic;
};

void* context_thread_main(void* arg) {
  auto& job = *static_cast<context_job*>(arg);
  // "context-create" is 14 characters, within the 16-byte limit that includes the terminating NUL.
  pthread_setname_np(pthread_self(), "context-create");
  try {
    job.result = (*job.make)(*job.files);
  } catch (const std::exception& e) {
    job.panic = e.what();
  } catch (...) {
    job.panic = "unknown error";
  }
  return nullptr;
}

}  // namespace

host_context build_context_on_thread(const assets::embedded_table& files, const context_factory& make,
                                     thread_spawner spawn) {
  context_job job{&files, &make, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread{};
  // The short circuit spawns only when the stack size was accepted; the attributes are destroyed
  // either way.
  const bool started =
      pthread_attr_setstacksize(&attr, context_stack_size) == 0 && spawn(&thread, &attr, context_thread_main, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // An empty result means the factory threw; its message, or "unknown error", ends the fatal text.
  if (!job.result) fatal("the generated context panicked during creation: " + job.panic);
  return std::move(*job.result);
}

}  // namespace sorbel::app
