/*
 * Tests that a file scope lets reads through only to files the user chose, and that each choice
 * binds to the file the path named at that moment. Replacing the file, swapping it or a folder on
 * its way for a symlink, or going over the size cap makes later reads fail with "forbidden path"
 * or "file too large". A fixture gives each test a fresh folder with two files, and read_text
 * turns a scope read into its text or an "error: " message. The later tests drive fs_service's
 * read_file command, which either answers bounded base64 pieces ending in a marker byte or hands
 * the chosen file's resolved path to a callback.
 */
#include "services/file_scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/bytes.hpp"
#include "call.hpp"
#include "services/fs_service.hpp"

namespace sorbel {
namespace {

namespace fs = std::filesystem;

class file_scope_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel processes and tests out of each other's
    // folders.
    dir_ = fs::path(::testing::TempDir()) / ("scope-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything already under that name, so every test starts with exactly the two files
    // written below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write(dir_ / "recipe.jpg", "picture bytes");
    write(dir_ / "secret.txt", "secret");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  std::string read_text(const services::file_scope& scope, const fs::path& p) {
    auto r = scope.read(p.string());
    // Folding a failure into a string lets one EXPECT_EQ check either outcome.
    if (!r) return "error: " + r.error().message;
    auto& bytes = *r;
    return std::string(bytes.begin(), bytes.end());
  }

  fs::path dir_;
};

TEST_F(file_scope_test, typed_path_is_refused_until_the_user_chooses_it) {
  services::file_scope scope;
  auto path = dir_ / "recipe.jpg";
  EXPECT_FALSE(scope.allows(path.string()));
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
  ASSERT_TRUE(scope.allow(path.string()));
  EXPECT_EQ(read_text(scope, path), "picture bytes");
  EXPECT_FALSE(scope.allows((dir_ / "secret.txt").string())) << "choosing one file opens no other";
}

TEST_F(file_scope_test, a_chosen_file_swapped_for_a_symlink_is_refused) {
  services::file_scope scope;
  auto path = dir_ / "recipe.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
  // The allowed path string is unchanged, but it now names another file through a symlink, so the
  // read must refuse it.
  fs::remove(path);
  fs::create_symlink(dir_ / "secret.txt", path);
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
}

TEST_F(file_scope_test, a_chosen_file_replaced_by_another_file_is_refused) {
  services::file_scope scope;
  auto path = dir_ / "recipe.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
  // Renaming secret.txt over recipe.jpg puts another file under the chosen name.
  fs::rename(dir_ / "secret.txt", path);
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
}

TEST_F(file_scope_test, a_folder_on_the_way_swapped_for_a_symlink_is_refused) {
  fs::create_directories(dir_ / "photos");
  write(dir_ / "photos" / "a.jpg", "a");
  fs::create_directories(dir_ / "elsewhere");
  services::file_scope scope;
  auto path = dir_ / "photos" / "a.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
  fs::rename(dir_ / "photos", dir_ / "photos-moved");
  // The symlink still leads to the same a.jpg with the same bytes, yet the read is refused because
  // the path now passes through a symlink.
  fs::create_symlink(dir_ / "photos-moved", dir_ / "photos");
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
}

TEST_F(file_scope_test, choosing_through_a_symlink_grants_what_it_named_then) {
  // allow resolves the link when it is called; reading through the same unchanged link afterwards
  // reaches the same file, so it succeeds.
  fs::create_symlink(dir_ / "recipe.jpg", dir_ / "link.jpg");
  services::file_scope scope;
  ASSERT_TRUE(scope.allow((dir_ / "link.jpg").string()));
  EXPECT_EQ(read_text(scope, dir_ / "link.jpg"), "picture bytes");
}

TEST_F(file_scope_test, only_regular_files_can_be_chosen) {
  services::file_scope scope;
  EXPECT_FALSE(scope.allow(dir_.string()));
  // A character device is not a regular file, and neither are the folder or a path that does not
  // exist.
  EXPECT_FALSE(scope.allow("/dev/zero"));
  EXPECT_FALSE(scope.allow((dir_ / "missing").string()));
  EXPECT_FALSE(scope.allows(dir_.string()));
}

TEST_F(file_scope_test, files_over_the_size_cap_are_refused) {
  // The cap is 10 bytes and "picture bytes" is 13, so allow still accepts the file and only the
  // read is refused.
  services::file_scope scope(10);
  auto path = dir_ / "recipe.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
  EXPECT_EQ(read_text(scope, path), "error: file too large: " + path.string());
}

// What the page gets for one read: the bytes and the end marker.
struct piece_reply {
  std::string bytes;
  // -1 means no marker was seen, as in an error reply.
  int end = -1;
  std::string error;
};

piece_reply read_piece(services::fs_service& service, const services::json& args) {
  auto r = testing::call(service, "read_file", args);
  if (!testing::ok_value(r)) return {"", -1, testing::error_text(r)};
  auto decoded = services::from_base64(testing::ok_value(r)->get<std::string>());
  // An empty decode cannot carry the marker byte.
  if (!decoded || decoded->empty()) return {"", -1, "not base64 with a marker"};
  // The last byte is the marker and the rest is data; for example, decoding "89" followed by 1
  // gives bytes "89" and end 1.
  return {std::string(decoded->begin(), decoded->end() - 1), decoded->back(), ""};
}

struct piece_case {
  std::string name;
  std::uint64_t offset;
  std::uint64_t length;
  std::string bytes;
  int end;
};

class fs_service_pieces : public file_scope_test, public ::testing::WithParamInterface<piece_case> {};

// A 10-byte file, pieces of at most 4 bytes.
TEST_P(fs_service_pieces, answers_one_bounded_piece_with_its_end_marker) {
  const auto& c = GetParam();
  services::file_scope scope;
  services::task_pool pool(1);
  // Caps each piece at 4 bytes, which the "longer_than_the_cap_is_capped" case relies on.
  services::fs_service service(scope, pool, 4);
  auto path = (dir_ / "export.paprikarecipes").string();
  write(path, "0123456789");
  ASSERT_TRUE(scope.allow(path));
  auto got = read_piece(service, {{"path", path}, {"offset", c.offset}, {"length", c.length}});
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.bytes, c.bytes);
  EXPECT_EQ(got.end, c.end);
}

// The end marker is 1 whenever the piece reaches byte 10. For example, offset 6 with length 4 ends
// exactly there, and offsets 10 and 50 give no bytes.
INSTANTIATE_TEST_SUITE_P(
    cases, fs_service_pieces,
    ::testing::Values(piece_case{"first", 0, 4, "0123", 0}, piece_case{"middle", 4, 4, "4567", 0},
                      piece_case{"last_short", 8, 4, "89", 1}, piece_case{"ending_on_the_last_byte", 6, 4, "6789", 1},
                      piece_case{"longer_than_the_cap_is_capped", 0, 1000, "0123", 0},
                      piece_case{"smaller_than_the_cap", 3, 2, "34", 0}, piece_case{"at_the_end", 10, 4, "", 1},
                      piece_case{"past_the_end", 50, 4, "", 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(file_scope_test, reading_piece_by_piece_gives_the_whole_file_and_every_check_holds_on_each_piece) {
  services::file_scope scope;
  services::task_pool pool(1);
  // With a cap of 3, 1000 bytes come as 333 full pieces and a last piece of 1 byte that carries
  // end 1.
  services::fs_service service(scope, pool, 3);
  // A name as a file manager hands it over, with bytes of every value.
  auto path = (dir_ / "Rezepte für Oma (2).paprikarecipes").string();
  std::string content;
  // Because 7 is odd, i*7 runs through every value modulo 256, so 0 and 1, the marker values, also
  // appear inside the data.
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>(i * 7));
  write(path, content);
  EXPECT_EQ(read_piece(service, {{"path", path}}).error, "forbidden path: " + path);
  ASSERT_TRUE(scope.allow(path));
  std::string assembled;
  for (std::uint64_t offset = 0;;) {
    auto got = read_piece(service, {{"path", path}, {"offset", offset}});
    ASSERT_EQ(got.error, "");
    assembled += got.bytes;
    offset += got.bytes.size();
    if (got.end == 1) break;
    ASSERT_EQ(got.bytes.size(), 3u);
    // The file swapped for another under the same name mid-read is refused from then on.
    if (offset == 300) {
      fs::rename(path, path + ".old");
      // The new file has identical content but is a different file, so it is refused. Renaming the
      // original back lets the following pieces succeed, as the loop's asserts require.
      write(path, content);
      EXPECT_EQ(read_piece(service, {{"path", path}, {"offset", offset}}).error, "forbidden path: " + path);
      fs::rename(path + ".old", path);
    }
  }
  EXPECT_EQ(assembled, content);
}

TEST_F(file_scope_test, a_piece_of_a_file_over_the_cap_is_refused_as_too_large) {
  // The cap is 8 and the file is 10 bytes. A 4-byte piece would fit, but the whole file's size
  // decides.
  services::file_scope scope(8);
  services::task_pool pool(1);
  services::fs_service service(scope, pool, 4);
  auto path = (dir_ / "big.zip").string();
  write(path, "0123456789");
  ASSERT_TRUE(scope.allow(path));
  EXPECT_EQ(read_piece(service, {{"path", path}, {"offset", 0}}).error, "file too large: " + path);
  EXPECT_EQ(read_piece(service, {{"path", "/etc/hostname"}}).error, "forbidden path: /etc/hostname");
  // rfind(prefix, 0) == 0 checks only that the error begins with this text.
  EXPECT_EQ(read_piece(service, {{"path", path}, {"offset", "zero"}}).error.rfind("invalid arguments for file-system.read_file", 0), 0u);
}

TEST_F(file_scope_test, a_hand_over_gets_the_resolved_path_of_a_chosen_file_only) {
  services::file_scope scope;
  services::task_pool pool(1);
  std::vector<std::pair<std::string, std::uint64_t>> handed;
  // The hand-over records the path and input it was given and replies true.
  services::fs_service service(scope, pool, services::fs_service::default_max_chunk,
                               [&](std::string path, std::uint64_t input, services::reply_fn reply) {
                                 handed.emplace_back(std::move(path), input);
                                 reply(services::json(true));
                               });
  const auto real = dir_ / "recipe.jpg";
  const auto link = dir_ / "chosen-link.jpg";
  fs::create_symlink(real, link);
  // Asking for a hand-over does not bypass the scope: before allow, the result is still "forbidden
  // path".
  EXPECT_EQ(testing::error_text(testing::call(service, "read_file", {{"path", link.string()}, {"into", 3}})),
            "forbidden path: " + link.string());
  ASSERT_TRUE(scope.allow(link.string()));
  auto r = testing::call(service, "read_file", {{"path", link.string()}, {"into", 3}});
  ASSERT_NE(testing::ok_value(r), nullptr) << testing::error_text(r);
  EXPECT_EQ(*testing::ok_value(r), true);
  // The browser gets the file chosen then, never a path through a symlink.
  ASSERT_EQ(handed.size(), 1u);
  // The handed path equals the canonical target, not the link path the page used.
  EXPECT_EQ(handed[0], std::make_pair(fs::canonical(real).string(), std::uint64_t{3}));
  // Without a web view that can take files, the page is told to read pieces.
  services::fs_service plain(scope, pool);
  EXPECT_EQ(*testing::ok_value(testing::call(plain, "read_file", {{"path", link.string()}, {"into", 3}})), false);
}

}  // namespace
}  // namespace sorbel
