#include "services/fs_service.hpp"

#include <algorithm>

#include "services/bytes.hpp"

namespace sorbel::services {

fs_service::fs_service(const file_scope& scope, task_pool& pool, std::size_t max_chunk, hand_over_fn hand_over)
    : command_service("file-system"), scope_(scope), hand_over_(std::move(hand_over)), pool_(pool),
      max_chunk_(std::max<std::size_t>(max_chunk, 1)) {
  // read_file {path, into}: true once the file is in the page's input `into`.
  // read_file {path, offset = 0, length = the largest piece}: the bytes from
  // `offset` on, at most `length` of them, then the end marker.
  on("read_file", [this](const json& args, reply_fn reply) {
    if (auto into = args.find("into"); into != args.end() && !into->is_null()) {
      const auto input = into->get<std::uint64_t>();
      auto path = scope_.checked_path(arg_string(args, "path"));
      if (!path) return reply(path.error());
      if (!hand_over_) return reply(json(false));
      return hand_over_(std::move(*path), input, std::move(reply));
    }
    const auto offset = args.value("offset", std::uint64_t{0});
    const auto length = std::clamp<std::uint64_t>(args.value("length", std::uint64_t{max_chunk_}), 1, max_chunk_);
    pool_.submit([this, path = arg_string(args, "path"), offset, length, reply = std::move(reply)] {
      auto piece = scope_.read_chunk(path, offset, static_cast<std::size_t>(length));
      if (!piece) return reply(piece.error());
      piece->bytes.push_back(piece->at_end ? 1 : 0);
      reply(json(to_base64(piece->bytes)));
    });
  });
}

}  // namespace sorbel::services
