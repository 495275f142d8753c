/*
 * Registers the "open", "message" and "confirm" commands. Each runs the blocking backend call on
 * the task pool so the command handler returns at once, and each falls back to the service's
 * default title when "title" is missing or null. The file chosen in the open dialog is granted
 * through the file scope before its path is returned, so the page can read it later.
 */
#include "services/dialogs.hpp"

namespace sorbel::services {
namespace {

// A missing key or a JSON null yields `fallback`; any other value must be a string, or nlohmann's
// get throws.
std::string optional_string(const json& args, const char* key, const std::string& fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  return it->get<std::string>();
}

// A leading dot is stripped, so ".png" is kept as "png", and an extension that ends up empty, such
// as ".", is dropped. A filter whose extensions were all dropped is still kept.
std::vector<file_filter> read_filters(const json& args) {
  std::vector<file_filter> filters;
  auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  for (const auto& f : *it) {
    file_filter filter{f.at("name").get<std::string>(), {}};
    for (const auto& ext : f.at("extensions")) {
      auto e = ext.get<std::string>();
      if (!e.empty() && e.front() == '.') e.erase(0, 1);
      if (!e.empty()) filter.extensions.push_back(std::move(e));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

dialog_service::dialog_service(dialog_backend& backend, file_scope& scope, task_pool& pool, std::string default_title)
    : command_service("dialogs"), backend_(backend), scope_(scope), pool_(pool), default_title_(std::move(default_title)) {
  on("open", [this](const json& args, reply_fn reply) {
    // These options are refused before any dialog is shown, so the page gets an error instead of a
    // single-file result.
    if (args.value("multiple", false) || args.value("directory", false)) {
      reply(error{error_code::unsupported, "only a single file can be chosen"});
      return;
    }
    auto title = optional_string(args, "title", default_title_);
    // The task captures the backend and scope by reference, so both must outlive every queued
    // task.
    pool_.submit([&backend = backend_, &scope = scope_, title = std::move(title), filters = read_filters(args),
                  reply = std::move(reply)] {
      auto path = backend.open_file(title, filters);
      // When the backend returns no path, the reply is null rather than an error.
      if (!path) {
        reply(json(nullptr));
      } else if (!scope.allow(*path)) {
        reply(error{error_code::forbidden, "not a readable file: " + *path});
      } else {
        reply(json(*path));
      }
    });
  });
  // The page's alert does not wait: answer now, show the box meanwhile.
  on("message", [this](const json& args, reply_fn reply) {
    auto text = arg_string(args, "message");
    auto title = optional_string(args, "title", default_title_);
    reply(json(nullptr));
    pool_.submit([&backend = backend_, title = std::move(title), text = std::move(text)] { backend.message(title, text); });
  });
  on("confirm", [this](const json& args, reply_fn reply) {
    // The reply carries the backend's boolean and is sent only after the box is answered.
    pool_.submit([&backend = backend_, text = arg_string(args, "message"),
                  title = optional_string(args, "title", default_title_),
                  reply = std::move(reply)] { reply(json(backend.confirm(title, text))); });
  });
}

}  // namespace sorbel::services
