/*
 * Tests the single-instance lock, the handover of links to the running instance, and how the data
 * folder is chosen. acquire returns a result that holds an empty optional when another holder
 * already has the lock. hand_over sends links that the holder collects with read_handovers, and
 * decode_handovers splits raw bytes into whole-line messages. The data folder is found through an
 * injected environment lookup.
 */
#include "app/single_instance.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "app/data_folder.hpp"
#include "test_support.hpp"

namespace sorbel::app {
namespace {

TEST(instance_lock, a_second_holder_is_refused_until_the_first_lets_go) {
  test::temp_folder folder;
  {
    // The outer result reports failure, and the inner optional is empty when the lock is already
    // held.
    auto first = instance_lock::acquire(folder.path() / "app.sorbel.recipes");
    ASSERT_TRUE(first && first->has_value());
    auto second = instance_lock::acquire(folder.path() / "app.sorbel.recipes");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
  }
  auto again = instance_lock::acquire(folder.path() / "app.sorbel.recipes");
  EXPECT_TRUE(again && again->has_value());
}

TEST(instance_lock, handed_over_links_arrive_in_order) {
  test::temp_folder folder;
  auto acquired = instance_lock::acquire(folder.path());
  ASSERT_TRUE(acquired && acquired->has_value());
  auto& lock = *acquired;
  // A link of more than 10000 characters checks that one long message arrives whole.
  const std::string long_link = "sorbel://import?url=" + std::string(10000, 'a');
  EXPECT_TRUE(hand_over(folder.path(), {"sorbel://recipe"}));
  // An empty list sends a message with no link.
  EXPECT_TRUE(hand_over(folder.path(), {}));
  EXPECT_TRUE(hand_over(folder.path(), {long_link}));
  std::vector<handover> got;
  // Up to ten reads are allowed, because a single read may return only some of the messages.
  for (int i = 0; i < 10 && got.size() < 3; ++i) {
    auto more = lock->read_handovers();
    got.insert(got.end(), more.begin(), more.end());
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], handover{"sorbel://recipe"});
  EXPECT_EQ(got[1], handover{});
  EXPECT_EQ(got[2], handover{long_link});
}

TEST(instance_lock, handing_over_with_nobody_listening_fails) {
  test::temp_folder folder;
  { auto lock = instance_lock::acquire(folder.path()); }  // leaves the FIFO behind, unread
  const auto sent = hand_over(folder.path(), {"sorbel://recipe"});
  ASSERT_FALSE(sent);
  // The expected text ends with the system message for ENXIO.
  EXPECT_EQ(sent.error().message, "the running instance does not listen: No such device or address");
}

struct decode_case {
  const char* name;
  std::string bytes;
  std::vector<handover> messages;
  std::string rest;
};

// Parameterised tests show the row name, not its bytes.
void PrintTo(const decode_case& c, std::ostream* os) { *os << c.name; }

class handover_decoding : public testing::TestWithParam<decode_case> {};

// Whole lines become messages and are removed from the buffer; an unfinished tail stays behind for
// the next read.
TEST_P(handover_decoding, splits_whole_lines) {
  auto buffer = GetParam().bytes;
  EXPECT_EQ(decode_handovers(buffer), GetParam().messages);
  EXPECT_EQ(buffer, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    rules, handover_decoding,
    testing::Values(decode_case{"one_link", "open sorbel://a\n", {{"sorbel://a"}}, ""},
                    decode_case{"show_only", "show\n", {{}}, ""},
                    decode_case{"partial_line_waits", "open sorbel://a\nopen sor", {{"sorbel://a"}}, "open sor"},
                    decode_case{"unknown_line_is_skipped", "close\nshow\n", {{}}, ""},
                    decode_case{"round_trip", encode_handover({"sorbel://x?y=1"}), {{"sorbel://x?y=1"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct folder_case {
  const char* name;
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string folder;
};

void PrintTo(const folder_case& c, std::ostream* os) { *os << c.name; }

class data_folders : public testing::TestWithParam<folder_case> {};

TEST_P(data_folders, folder_is) {
  const auto& c = GetParam();
  // Answers only XDG_DATA_HOME and HOME from the row and reports every other variable as unset.
  const auto env = [&](const char* name) -> std::optional<std::string> {
    return std::string_view(name) == "XDG_DATA_HOME" ? c.xdg : std::string_view(name) == "HOME" ? c.home : std::nullopt;
  };
  EXPECT_EQ(app_data_folder("app.sorbel.recipes", env).string(), c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    rules, data_folders,
    testing::Values(folder_case{"xdg_data_home", "/data", "/home/u", "/data/app.sorbel.recipes"},
                    folder_case{"unset_xdg_uses_home", std::nullopt, "/home/u", "/home/u/.local/share/app.sorbel.recipes"},
                    folder_case{"empty_xdg_uses_home", "", "/home/u", "/home/u/.local/share/app.sorbel.recipes"},
                    folder_case{"relative_xdg_is_ignored", "data", "/home/u", "/home/u/.local/share/app.sorbel.recipes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorbel::app
