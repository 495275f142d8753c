// libFuzzer target: the relay's Request check against the decoder.
// - neither crashes on any input;
// - the check accepts exactly the Requests the decoder reads whole, whose
//   changes are framed and whose bounds ascend;
// - decode, encode, decode gives the same message.
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "codec.hpp"

using namespace sorbel::relay;

namespace {

bool framed(const bytes& data) {
  if (data.size() < nonce_length) return false;
  const auto length = decode_varint(byte_view(data).subspan(nonce_length));
  if (!std::holds_alternative<varint_read>(length)) return false;
  const auto& read = std::get<varint_read>(length);
  return nonce_length + read.length + read.value == data.size();
}

bool relay_accepts(const decoded_message& d, std::size_t size) {
  const message& m = d.value;
  if (m.type != message_type::request || d.consumed != size) return false;
  for (const auto& c : m.changes)
    if (!framed(c.data)) return false;
  for (std::size_t i = 1; i + 1 < m.ranges.size(); ++i)
    if (*m.ranges[i].bound < *m.ranges[i - 1].bound) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const byte_view input(data, size);
  const auto decoded = decode_message(input);
  const auto check = check_request(input);
  const bool read = std::holds_alternative<decoded_message>(decoded);
  const bool accepted = check.result == request_check::verdict::valid;
  if (accepted != (read && relay_accepts(std::get<decoded_message>(decoded), size))) std::abort();
  if (read) {
    const message& first = std::get<decoded_message>(decoded).value;
    const bytes again = encode_message(first);
    const auto second = decode_message(again);
    if (!std::holds_alternative<decoded_message>(second) || !(std::get<decoded_message>(second).value == first)) std::abort();
  }
  return 0;
}
