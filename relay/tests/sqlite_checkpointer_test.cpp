// The log of the SQLite file goes back into the file on a thread of its own:
// while the relay keeps writing, the file grows and the log stops growing, and
// everything written is there after reopening.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "storage.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

TEST(SqliteCheckpoints, TheLogGoesBackIntoTheFileWhileWritesGoOn) {
  test::temp_folder folder;
  const owner_id who = {0x5e, 0xc0, 0xff, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto file = folder.path() / "relay.sqlite3";
  const auto log = folder.path() / "relay.sqlite3-wal";
  constexpr std::size_t requests = 40, per_request = 100, length = 2000;
  {
    auto opened = open_sqlite_storage(folder.path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened));
    auto& s = *std::get<std::unique_ptr<storage>>(opened);
    // 8 MB in 40 commits: about twice the log's checkpoint size.
    std::uintmax_t largest_log = 0;
    for (std::size_t r = 0; r < requests; ++r) {
      std::vector<change> changes;
      for (std::size_t i = 0; i < per_request; ++i)
        changes.push_back({test::make_timestamp(1'000'000 + r * per_request + i), test::framed_change(length, static_cast<std::uint8_t>(i))});
      ASSERT_EQ(s.write_changes(who, changes, 1ull << 32).outcome, write_outcome::written);
      largest_log = std::max(largest_log, std::filesystem::file_size(log));
    }
    // The thread copies what the writer left in the log: the file takes most of the 8 MB.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::file_size(file) < 4'000'000 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(std::filesystem::file_size(file), 4'000'000u);
    // Started over once copied, the log stays near twice its checkpoint size
    // (1,000 pages) though the writes never pause; they wrote 20 MB to it.
    EXPECT_LT(largest_log, 10'000'000u);
  }
  auto reopened = open_sqlite_storage(folder.path());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(reopened));
  auto loaded = std::get<std::unique_ptr<storage>>(reopened)->load_timestamps(who);
  EXPECT_EQ(std::get<std::vector<timestamp_bytes>>(loaded).size(), requests * per_request);
}

}  // namespace
}  // namespace sorbel::relay
