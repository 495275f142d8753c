/*
 * Runs parse_drop_signal over a table of payloads, each row stating whether the text must be
 * accepted and, if so, which phase and id come out. Every accepted row places the point at x 12.5
 * and y 3, so the position is checked once in the test body rather than per row.
 */
#include "webview/file_drop_signal.hpp"

#include <gtest/gtest.h>

namespace sorbel::webview {
namespace {

struct signal_case {
  const char* rule;
  const char* payload;
  bool valid;
  // These defaults suit refused rows, where only valid is compared.
  file_drop::phase what = file_drop::phase::drop;
  std::uint64_t id = 0;
};

class drop_signals : public ::testing::TestWithParam<signal_case> {};

TEST_P(drop_signals, are_read_or_refused) {
  const auto& c = GetParam();
  const auto signal = parse_drop_signal(c.payload);
  ASSERT_EQ(signal.has_value(), c.valid);
  if (!signal) return;
  EXPECT_EQ(signal->what, c.what);
  EXPECT_EQ(signal->id, c.id);
  EXPECT_DOUBLE_EQ(signal->x, 12.5);
  EXPECT_DOUBLE_EQ(signal->y, 3);
}

// Only a drop carries an id, and it must be a positive JSON number: an absent, zero, negative or
// text id refuses the signal. So do an unknown phase, a missing or textual coordinate, an array
// instead of an object, and text that is not JSON.
INSTANTIATE_TEST_SUITE_P(
    rules, drop_signals,
    ::testing::Values(
        signal_case{"enter", R"({"phase":"enter","x":12.5,"y":3})", true, file_drop::phase::enter},
        signal_case{"over", R"({"phase":"over","x":12.5,"y":3})", true, file_drop::phase::over},
        signal_case{"leave", R"({"phase":"leave","x":12.5,"y":3})", true, file_drop::phase::leave},
        signal_case{"drop_with_its_id", R"({"phase":"drop","x":12.5,"y":3,"id":7})", true, file_drop::phase::drop, 7},
        signal_case{"drop_without_id", R"({"phase":"drop","x":12.5,"y":3})", false},
        signal_case{"drop_with_id_zero", R"({"phase":"drop","x":12.5,"y":3,"id":0})", false},
        signal_case{"drop_with_negative_id", R"({"phase":"drop","x":12.5,"y":3,"id":-2})", false},
        signal_case{"drop_with_text_id", R"({"phase":"drop","x":12.5,"y":3,"id":"7"})", false},
        signal_case{"unknown_phase", R"({"phase":"paste","x":12.5,"y":3})", false},
        signal_case{"position_missing", R"({"phase":"enter","x":12.5})", false},
        signal_case{"position_as_text", R"({"phase":"enter","x":"12.5","y":3})", false},
        signal_case{"not_a_record", R"(["enter",12.5,3])", false},
        signal_case{"not_json", "enter", false}),
    [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace sorbel::webview
