/*
 * Gives tests a whole-file reader and a temporary folder removed on scope exit, and declares an
 * accessor for embedded fixture files.
 */
#pragma once
// Helpers shared by the host's tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sorbel::test {

// A missing file yields an empty string.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder removed when the test ends.
class temp_folder {
 public:
  temp_folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sorbel-test-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl in place and creates the folder.
    path_ = mkdtemp(tmpl.data());
  }
  ~temp_folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sorbel::test

namespace sorbel::assets {
struct embedded_table;
const embedded_table& embedded_fixture_files();
}  // namespace sorbel::assets
