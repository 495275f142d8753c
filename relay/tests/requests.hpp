#pragma once
// Requests the relay's tests and benchmarks both send.

#include "codec.hpp"

namespace sorbel::relay::test {

// A request with one empty Timestamps range asks for every change of an owner.
inline bytes ask_for_everything(const owner_id& of) {
  message m;
  m.owner = of;
  range all;
  all.type = range_type::timestamps;
  m.ranges = {all};
  return encode_message(m);
}

}  // namespace sorbel::relay::test
