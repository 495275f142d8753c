// The build step's output checked against the folders it was made from.
#include "assets/embedded_table.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <map>
#include <set>

#include "test_support.hpp"

namespace sorbel::assets {
namespace {

namespace fs = std::filesystem;

// One suite row: a label used in test names, a function returning the generated table, and the
// folder that table was built from, given by build-time macros.
struct table_case {
  const char* name;
  const embedded_table& (*table)();
  const char* folder;
};

// Parameterised tests show the row name, not its bytes.
void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

class embedded_tables : public testing::TestWithParam<table_case> {
 protected:
  // Every regular file below the folder, by its embedded path.
  std::map<std::string, std::string> sources() const {
    std::map<std::string, std::string> out;
    const fs::path root = GetParam().folder;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
      if (!f.is_regular_file()) continue;
      std::string path;
      // Each relative component gets a leading slash, so assets/app.js under the root is keyed as
      // /assets/app.js, the form the tests pass to find().
      for (const auto& part : fs::relative(f.path(), root)) path += "/" + part.string();
      out[path] = test::read_file(f.path());
    }
    return out;
  }
};

// OpenSSL here, libsodium in the build step: two implementations must agree.
std::string independent_script_hash(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char b64[2 * EVP_MAX_MD_SIZE];
  // EVP_EncodeBlock writes padded base64 and returns its length; a 32-byte SHA-256 digest gives 44
  // characters, well inside the 128-byte buffer.
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(size));
  // Quoted and prefixed as a Content-Security-Policy hash source, so the strings compare equal to
  // the table's entries as stored.
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST_P(embedded_tables, every_file_decompresses_to_its_source_bytes) {
  const auto& table = GetParam().table();
  const auto files = sources();
  // Without at least one source file the loop below would pass vacuously.
  ASSERT_FALSE(files.empty());
  // Equal counts, with every source found below, leave no room for extra table entries.
  EXPECT_EQ(table.files.size(), files.size());
  for (const auto& [path, bytes] : files) {
    const auto* entry = table.find(path);
    ASSERT_NE(entry, nullptr) << path;
    const auto back = brotli_decompress(entry->brotli);
    ASSERT_TRUE(back.has_value()) << path;
    EXPECT_EQ(*back, bytes) << path;
  }
}

TEST_P(embedded_tables, identical_files_share_one_copy_and_others_do_not) {
  const auto& table = GetParam().table();
  std::map<std::string, const std::uint8_t*> copy_of;
  for (const auto& [path, bytes] : sources()) {
    const auto* data = table.find(path)->brotli.data();
    // Keyed by content: the first file with given bytes stores its pointer and try_emplace leaves
    // it for later twins, so it->second is the first twin's pointer, which every twin must share.
    auto [it, fresh] = copy_of.try_emplace(bytes, data);
    EXPECT_EQ(it->second, data) << path << " should share the copy of its twin";
  }
  std::set<const std::uint8_t*> distinct;
  for (const auto& [_, data] : copy_of) distinct.insert(data);
  // If two different contents shared one compressed copy, the set of pointers would come out
  // smaller than the map.
  EXPECT_EQ(distinct.size(), copy_of.size());
}

TEST_P(embedded_tables, script_hashes_are_sha256_of_every_script) {
  const auto& table = GetParam().table();
  std::multiset<std::string> expected;
  for (const auto& [path, bytes] : sources()) {
    // A multiset keeps one hash per script, so two identical scripts must also give two equal
    // entries in the table.
    if (path.ends_with(".js") || path.ends_with(".mjs")) expected.insert(independent_script_hash(bytes));
  }
  const std::multiset<std::string> actual(table.script_hashes.begin(), table.script_hashes.end());
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(table.document_hashes.empty());
}

TEST_P(embedded_tables, lookup_is_exact) {
  const auto& table = GetParam().table();
  // Lookup needs the leading slash and matches neither a prefix nor a trailing slash.
  EXPECT_NE(table.find("/index.html"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);
  EXPECT_EQ(table.find("/index.htm"), nullptr);
  EXPECT_EQ(table.find("/index.html/"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    builds, embedded_tables,
    testing::Values(table_case{"fixture", embedded_fixture_files, SORBEL_FIXTURE_WEB},
                    table_case{"web_build", embedded_web_files, SORBEL_WEB_DIST}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture holds these two paths with equal bytes, so both entries must point at one compressed
// copy.
TEST(embedded_fixture, twin_icons_are_one_copy) {
  const auto& t = embedded_fixture_files();
  EXPECT_EQ(t.find("/favicon.svg")->brotli.data(), t.find("/branding/icon.svg")->brotli.data());
}

}  // namespace
}  // namespace sorbel::assets
