/*
 * Tests spool_folder and spool_file against real files: what create() makes, appends and ranged
 * reads, ownership through moves, removal of pieces left by an earlier run, and refusal of a
 * folder path that is a link or a file. Each test gets a fresh mkdtemp root, deleted in the
 * fixture destructor, and spools into a nested folder whose name has a space and non-ASCII
 * letters.
 */
#include "services/body_spool.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace sorbel {
namespace {

namespace fs = std::filesystem;
using services::spool_file;
using services::spool_folder;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, and the 07777 mask keeps permission and special bits while
  // dropping the file type.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::size_t entries(const fs::path& folder) {
  std::error_code ec;
  // The error_code overload yields an end iterator for a missing folder, so the count is 0 instead
  // of an exception.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()));
}

class body_spool_test : public ::testing::Test {
 protected:
  body_spool_test() {
    char name[] = "/tmp/sorbel-spool-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of the writable array and creates the directory.
    root_ = ::mkdtemp(name);
  }
  ~body_spool_test() override { fs::remove_all(root_); }

  // As under a data folder with a space and non-ASCII in its name.
  fs::path folder() const { return root_ / "Données de Zoë" / "http-bodies"; }

  fs::path root_;
};

TEST_F(body_spool_test, pieces_have_unguessable_names_and_are_private_whatever_the_umask) {
  // With umask 0 nothing masks permissions away, so the 0700 and 0600 checks below show that the
  // spool sets them itself.
  const auto old_mask = ::umask(0);
  spool_folder spool(folder());
  std::set<std::string> names;
  std::vector<spool_file> files;
  for (int i = 0; i < 200; ++i) {
    auto file = spool.create();
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->path().parent_path(), folder());
    names.insert(file->path().filename().string());
    files.push_back(std::move(*file));
  }
  ::umask(old_mask);
  EXPECT_EQ(names.size(), 200u);
  const std::regex shape("body-[0-9a-f]{32}");
  for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, shape)) << name;
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(files.front().path()), 0600u);
}

TEST_F(body_spool_test, bytes_read_back_as_written_at_any_offset) {
  spool_folder spool(folder());
  auto file = spool.create();
  ASSERT_TRUE(file);
  std::string bytes;
  // 70000 bytes of a repeating pattern cross many 4096-byte blocks, so a read at a wrong offset
  // shows as wrong bytes; the two appends meet at 4096.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 31 % 256));
  ASSERT_TRUE(file->append(bytes.substr(0, 4096)));
  ASSERT_TRUE(file->append(bytes.substr(4096)));
  EXPECT_EQ(file->size(), bytes.size());
  struct read_case {
    std::uint64_t offset;
    std::size_t length;
    std::string expected;
  };
  // A read past the end returns what remains, a read at exactly the size returns empty, and
  // neither is an error.
  for (const auto& c : std::vector<read_case>{{0, 10, bytes.substr(0, 10)},
                                              {4090, 12, bytes.substr(4090, 12)},
                                              {69990, 64, bytes.substr(69990)},  // short at the end
                                              {70000, 5, ""},
                                              {0, 70000, bytes}}) {
    auto got = file->read(c.offset, c.length);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.expected) << "offset " << c.offset;
  }
}

TEST_F(body_spool_test, a_piece_goes_from_disk_with_its_last_owner) {
  spool_folder spool(folder());
  auto first = spool.create();
  ASSERT_TRUE(first);
  const auto path = first->path();
  spool_file moved = std::move(*first);
  EXPECT_TRUE(fs::exists(path)) << "a move keeps the file";
  // A moved-from spool_file tests false, yet the move does not delete the file.
  EXPECT_FALSE(*first);
  {
    auto second = spool.create();
    ASSERT_TRUE(second);
    const auto other = second->path();
    // Assigning over moved drops its old file, which nothing else owns now, so it is deleted at
    // once.
    moved = std::move(*second);  // the first file has no owner left
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(other));
  }
  const auto last = moved.path();
  moved.remove();
  // A second remove is harmless, and appending to a removed piece fails.
  moved.remove();
  EXPECT_FALSE(fs::exists(last));
  EXPECT_FALSE(moved.append("late"));
  EXPECT_EQ(entries(folder()), 0u);
}

TEST_F(body_spool_test, leftovers_of_an_earlier_run_go_on_first_use_and_the_folder_goes_at_the_end) {
  // Leftovers: a folder and a file with the body- prefix, plus a folder mode wider than 0700 that
  // must be tightened.
  fs::create_directories(folder() / "body-half-written-dir");
  std::ofstream(folder() / "body-0123456789abcdef0123456789abcdef") << "a body a crashed host left";
  ::chmod(folder().c_str(), 0755);
  spool_folder spool(folder());
  EXPECT_EQ(entries(folder()), 2u) << "nothing is touched before the first piece";
  auto file = spool.create();
  ASSERT_TRUE(file);
  // The first create deletes both leftovers, adds its own piece and resets the folder mode.
  EXPECT_EQ(entries(folder()), 1u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  auto kept = spool.create();
  ASSERT_TRUE(kept);
  EXPECT_EQ(entries(folder()), 2u) << "only leftovers go, not this run's pieces";
  // remove_all deletes the folder itself; a later create makes it again.
  spool.remove_all();
  EXPECT_FALSE(fs::exists(folder()));
  // Still usable afterwards, as a body asked for during the end would be.
  auto after = spool.create();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(fs::exists(after->path()));
}

TEST_F(body_spool_test, refuses_a_folder_that_is_not_this_users_own) {
  struct refused_case {
    std::string what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<refused_case> cases{
      {"a link to another folder",
       [this](const fs::path& at) {
         fs::create_directories(root_ / "elsewhere");
         fs::create_directories(at.parent_path());
         fs::create_directory_symlink(root_ / "elsewhere", at);
       }},
      {"a file", [](const fs::path& at) {
         fs::create_directories(at.parent_path());
         std::ofstream(at) << "not a folder";
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from nothing, because the previous plant left a link or a file behind.
    fs::remove_all(root_ / "Données de Zoë");
    fs::remove_all(root_ / "elsewhere");
    c.plant(folder());
    spool_folder spool(folder());
    auto file = spool.create();
    ASSERT_FALSE(file) << c.what;
    // The error names the refused folder path.
    EXPECT_NE(file.error().message.find(folder().string()), std::string::npos) << file.error().message;
    if (fs::exists(root_ / "elsewhere")) {
      // Nothing may be created through the link in the folder it points to.
      EXPECT_EQ(entries(root_ / "elsewhere"), 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace sorbel
