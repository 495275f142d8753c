#pragma once
// The interface's build output, compiled into the executable Brotli-compressed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorbel::assets {

struct embedded_file {
  std::string_view path;  // "/assets/index-abc.js": leading "/", "/" between folders
  std::span<const std::uint8_t> brotli;
};

struct embedded_table {
  std::span<const embedded_file> files;  // sorted by path
  // "'sha256-<base64>'" of every script, for a content-security policy; none is configured.
  std::span<const std::string_view> script_hashes;
  std::span<const std::string_view> document_hashes;

  // Exact-path lookup; nullptr when the table has no such path.
  const embedded_file* find(std::string_view path) const;
};

// The table generated from the web build at build time.
const embedded_table& embedded_web_files();

// Decompresses one entry; nullopt when the data are not a complete Brotli stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace sorbel::assets
