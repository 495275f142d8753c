/*
 * Looks up embedded web files by exact path and inflates their Brotli data into a string.
 */
#include "assets/embedded_table.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace sorbel::assets {

const embedded_file* embedded_table::find(std::string_view path) const {
  // This is a binary search, so it relies on files being sorted by path in the same byte order
  // that std::string_view's < uses.
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const embedded_file& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  struct decoder_deleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, decoder_deleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::string out;
  const std::uint8_t* next_in = data.data();
  std::size_t avail_in = data.size();
  // Output is drained through this 64 KiB buffer. Each pass appends what the decoder wrote before
  // the result is judged, so a large file builds up over several passes.
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    const auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the stream mean the entry is not what the build wrote.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder keeps its own state, so the loop resets the buffer and calls again with
        // whatever input remains.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace sorbel::assets
