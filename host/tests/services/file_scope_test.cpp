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
    dir_ = fs::path(::testing::TempDir()) / ("scope-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write(dir_ / "recipe.jpg", "picture bytes");
    write(dir_ / "secret.txt", "secret");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  std::string read_text(const services::file_scope& scope, const fs::path& p) {
    auto r = scope.read(p.string());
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
  fs::remove(path);
  fs::create_symlink(dir_ / "secret.txt", path);
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
}

TEST_F(file_scope_test, a_chosen_file_replaced_by_another_file_is_refused) {
  services::file_scope scope;
  auto path = dir_ / "recipe.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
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
  fs::create_symlink(dir_ / "photos-moved", dir_ / "photos");
  EXPECT_EQ(read_text(scope, path), "error: forbidden path: " + path.string());
}

TEST_F(file_scope_test, choosing_through_a_symlink_grants_what_it_named_then) {
  fs::create_symlink(dir_ / "recipe.jpg", dir_ / "link.jpg");
  services::file_scope scope;
  ASSERT_TRUE(scope.allow((dir_ / "link.jpg").string()));
  EXPECT_EQ(read_text(scope, dir_ / "link.jpg"), "picture bytes");
}

TEST_F(file_scope_test, only_regular_files_can_be_chosen) {
  services::file_scope scope;
  EXPECT_FALSE(scope.allow(dir_.string()));
  EXPECT_FALSE(scope.allow("/dev/zero"));
  EXPECT_FALSE(scope.allow((dir_ / "missing").string()));
  EXPECT_FALSE(scope.allows(dir_.string()));
}

TEST_F(file_scope_test, files_over_the_size_cap_are_refused) {
  services::file_scope scope(10);
  auto path = dir_ / "recipe.jpg";
  ASSERT_TRUE(scope.allow(path.string()));
  EXPECT_EQ(read_text(scope, path), "error: file too large: " + path.string());
}

TEST_F(file_scope_test, the_service_returns_the_bytes_as_base64) {
  services::file_scope scope;
  services::task_pool pool(1);
  services::fs_service service(scope, pool);
  auto path = (dir_ / "recipe.jpg").string();
  scope.allow(path);
  auto r = testing::call(service, "read_file", {{"path", path}});
  ASSERT_NE(testing::ok_value(r), nullptr) << testing::error_text(r);
  EXPECT_EQ(*testing::ok_value(r), services::to_base64(std::string_view("picture bytes")));
  EXPECT_EQ(testing::error_text(testing::call(service, "read_file", {{"path", "/etc/hostname"}})),
            "forbidden path: /etc/hostname");
}

}  // namespace
}  // namespace sorbel
