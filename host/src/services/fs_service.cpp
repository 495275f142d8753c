#include "fs_service.hpp"

#include "bytes.hpp"

namespace sorbel::services {

fs_service::fs_service(const file_scope& scope, task_pool& pool)
    : command_service("file-system"), scope_(scope), pool_(pool) {
  on("read_file", [this](const json& args, reply_fn reply) {
    pool_.submit([this, path = arg_string(args, "path"), reply = std::move(reply)] {
      auto bytes = scope_.read(path);
      if (auto* error = std::get_if<read_error>(&bytes)) {
        reply(command_error{error->message});
      } else {
        reply(json(to_base64(std::get<std::vector<unsigned char>>(bytes))));
      }
    });
  });
}

}  // namespace sorbel::services
