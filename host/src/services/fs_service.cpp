#include "services/fs_service.hpp"

#include "services/bytes.hpp"

namespace sorbel::services {

fs_service::fs_service(const file_scope& scope, task_pool& pool)
    : command_service("file-system"), scope_(scope), pool_(pool) {
  on("read_file", [this](const json& args, reply_fn reply) {
    pool_.submit([this, path = arg_string(args, "path"), reply = std::move(reply)] {
      auto bytes = scope_.read(path);
      if (!bytes) return reply(bytes.error());
      reply(json(to_base64(*bytes)));
    });
  });
}

}  // namespace sorbel::services
