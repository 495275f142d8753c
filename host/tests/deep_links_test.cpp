/*
 * Checks how link_from_args finds a deep link on the command line and how deep_links_service keeps
 * and hands out that link. The table accepts a link only when it is the sole argument and its
 * scheme matches a listed one in any case. Surrounding whitespace is trimmed and inner line breaks
 * are dropped, while a malformed authority rejects the link. The service tests capture each
 * announced event and its payload in order through recording_events. They also ask for the link
 * through call, the same path a page uses.
 */
#include "services/deep_links.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "recording_events.hpp"

namespace sorbel::services {
namespace {

constexpr std::array<std::string_view, 1> schemes{"sorbel"};

struct argv_case {
  const char* name;
  std::vector<std::string> args;  // without the program path
  // nullopt means no link is expected; otherwise this holds the exact normalised text
  // link_from_args must return.
  std::optional<std::string> link;
};

// Parameterised tests show the row name, not its bytes.
void PrintTo(const argv_case& c, std::ostream* os) { *os << c.name; }

class command_line_links : public ::testing::TestWithParam<argv_case> {};

TEST_P(command_line_links, link_is) { EXPECT_EQ(link_from_args(GetParam().args, schemes), GetParam().link); }

// The port rows bound the range: 8080 passes, 65536 is one past the largest 16-bit port and is
// refused, and 8x fails because a port must be all digits.
INSTANTIATE_TEST_SUITE_P(
    rules, command_line_links,
    ::testing::Values(
        argv_case{"no_arguments", {}, std::nullopt},
        argv_case{"one_link_with_host_and_query", {"sorbel://import?url=https%3A%2F%2Fa.example%2Fr"},
                  "sorbel://import?url=https%3A%2F%2Fa.example%2Fr"},
        argv_case{"one_link_without_authority", {"sorbel:recipe/12"}, "sorbel:recipe/12"},
        argv_case{"scheme_case_does_not_matter", {"SORBEL://recipe"}, "SORBEL://recipe"},
        argv_case{"empty_host", {"sorbel:///recipe"}, "sorbel:///recipe"},
        argv_case{"ipv6_host", {"sorbel://[::1]/x"}, "sorbel://[::1]/x"},
        argv_case{"host_with_port", {"sorbel://import:8080/"}, "sorbel://import:8080/"},
        argv_case{"surrounding_spaces_trimmed", {"  sorbel://recipe \n"}, "sorbel://recipe"},
        argv_case{"line_breaks_inside_removed", {"sorbel://rec\nipe"}, "sorbel://recipe"},
        argv_case{"link_and_another_argument", {"sorbel://recipe", "--verbose"}, std::nullopt},
        argv_case{"another_argument_then_link", {"--verbose", "sorbel://recipe"}, std::nullopt},
        argv_case{"other_scheme", {"https://sorbel.app/recipe"}, std::nullopt},
        argv_case{"scheme_with_a_suffix", {"sorbelx://recipe"}, std::nullopt},
        argv_case{"not_a_url", {"recipe"}, std::nullopt},
        argv_case{"scheme_alone_without_colon", {"sorbel"}, std::nullopt},
        argv_case{"scheme_must_start_with_a_letter", {"1sorbel://x"}, std::nullopt},
        argv_case{"empty_argument", {""}, std::nullopt},
        argv_case{"space_in_host", {"sorbel://re cipe/"}, std::nullopt},
        argv_case{"port_out_of_range", {"sorbel://h:65536/"}, std::nullopt},
        argv_case{"port_not_digits", {"sorbel://h:8x/"}, std::nullopt},
        argv_case{"unclosed_ipv6", {"sorbel://[::1/x"}, std::nullopt},
        argv_case{"a_file_path", {"/home/user/recipes.paprikarecipes"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One matching argument yields exactly one event, opened_link_event, whose payload is a
// one-element JSON array. current_link returns the same link as a vector.
TEST(deep_links_service, start_keeps_the_link_and_announces_it_once) {
  testing::recording_events sink;
  deep_links_service service({"sorbel"}, sink);
  const std::vector<std::string> args{"sorbel://import?url=x"};
  service.start(args);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, deep_links_service::opened_link_event);
  EXPECT_EQ(sink.events[0].second, json::array({"sorbel://import?url=x"}));
  EXPECT_EQ(service.current_link(), std::vector<std::string>{"sorbel://import?url=x"});
}

// Two links are more than one argument, so start keeps nothing and emits no event.
TEST(deep_links_service, start_without_a_link_keeps_and_announces_nothing) {
  testing::recording_events sink;
  deep_links_service service({"sorbel"}, sink);
  const std::vector<std::string> args{"sorbel://a", "sorbel://b"};
  service.start(args);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(service.current_link().empty());
}

// The event count of two shows that a rejected open adds no event and leaves the first link in
// place. An accepted open replaces the link and announces it again.
TEST(deep_links_service, a_handed_over_link_replaces_the_current_one) {
  testing::recording_events sink;
  deep_links_service service({"sorbel"}, sink);
  const std::vector<std::string> args{"sorbel://first"};
  service.start(args);
  EXPECT_FALSE(service.open("https://not-ours.example/"));
  EXPECT_TRUE(service.open("sorbel://second"));
  EXPECT_EQ(service.current_link(), std::vector<std::string>{"sorbel://second"});
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1].second, json::array({"sorbel://second"}));
}

// get_current returns the start link only on its first call and null after that. A link arriving
// later through open is never returned here, so the page learns of it only through the event.
TEST(deep_links_service, the_start_link_is_handed_to_the_page_once_and_a_handed_over_one_never) {
  testing::recording_events sink;
  deep_links_service service({"sorbel"}, sink);
  const std::vector<std::string> args{"sorbel://import?url=x"};
  service.start(args);
  std::vector<json> replies;
  // The reply is read with value(), so this expects every get_current call to succeed.
  auto ask = [&] { service.call("get_current", json::object(), [&](command_result r) { replies.push_back(r.value()); }); };
  ask();
  ask();
  EXPECT_TRUE(service.open("sorbel://second"));
  ask();
  EXPECT_EQ(replies, (std::vector<json>{json::array({"sorbel://import?url=x"}), json(nullptr), json(nullptr)}));
}

}  // namespace
}  // namespace sorbel::services
