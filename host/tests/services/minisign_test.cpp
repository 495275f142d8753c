/*
 * Checks that minisign package signatures are accepted only when intact and made by the trusted
 * key, and that trusted comments yield the signed version. Each case builds a signature file with
 * the test signer, wraps it in base64 the way a manifest carries it, and parses it. Cases that
 * parse then go through a streaming verifier that is fed the package in pieces and finished. The
 * keys and the package are built once at start-up and shared by every case.
 */
#include "services/minisign.hpp"

#include <gtest/gtest.h>

#include "services/bytes.hpp"
#include "minisign_signer.hpp"
#include "services/updater.hpp"

namespace sorbel {
namespace {


// 26 header bytes plus 100000 filler bytes, so 100026 bytes in all, which does not divide evenly
// into the verifier's pieces.
const std::string package = "#!/bin/sh\necho installing\n" + std::string(100000, 'p');
// Both keys are generated once, so every case and every lambda below signs with, or checks
// against, the same pair.
const testing::signing_key key = testing::signing_key::generate();
const testing::signing_key other_key = testing::signing_key::generate();
// The trusted comment that a good signature must hand back unchanged from finish().
const std::string comment = "timestamp:1765000000\tfile:sorbel-installer\tversion:0.3.0";

// Splits on '\n' and keeps only newline-terminated lines, so any text after the last newline is
// dropped. at() throws if index is past the end. Every output line ends in '\n'. For example,
// "a\nb\nc\n" with index 1 and "X" gives "a\nX\nc\n".
std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto nl = file.find('\n'); nl != std::string::npos; nl = file.find('\n', start)) {
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// The other key's signature, with our key's id written into it.
std::string other_signature_with_our_id() {
  auto sig = other_key.sign(package, comment);
  auto lines_start = sig.find('\n') + 1;
  auto line = sig.substr(lines_start, sig.find('\n', lines_start) - lines_start);
  auto raw = *services::from_base64(line);
  // The key id starts at byte 2 of the decoded line, so after this the id matches ours while the
  // signature bytes stay the other key's. The id check passes, and the case fails on the signature
  // itself.
  std::copy(key.key_id.begin(), key.key_id.end(), raw.begin() + 2);
  return replace_line(sig, 1, services::to_base64(raw));
}

// A row is a signature-file factory, the bytes to verify, and the expected error text.
struct verify_case {
  const char* rule;
  std::function<std::string()> signature;  // the signature file's text
  // Defaults to the signed package; only the flipped-byte row feeds different bytes.
  std::string data = package;
  const char* error = nullptr;  // nullptr: verifies
};

class minisign_verification : public ::testing::TestWithParam<verify_case> {};

TEST_P(minisign_verification, accepts_only_an_intact_signature_of_the_trusted_key) {
  const auto& c = GetParam();
  auto parsed_key = services::parse_minisign_key(key.public_key_setting());
  ASSERT_TRUE(parsed_key);
  auto text = c.signature();
  // The manifest carries the signature file as base64.
  auto parsed = services::parse_minisign_signature(testing::base64(text));
  // A parse failure must be an expected error. Such rows end here without building a verifier.
  if (!parsed) {
    ASSERT_NE(c.error, nullptr) << "unexpected: " << parsed.error().message;
    EXPECT_EQ(parsed.error().message, c.error);
    return;
  }
  services::minisign_verifier verifier(*parsed_key, *parsed);
  // Fed in uneven pieces, as a download arrives.
  for (std::size_t i = 0; i < c.data.size(); i += 7919) verifier.update(std::string_view(c.data).substr(i, 7919));
  // On success the result holds the trusted comment, which is checked against the signed one
  // below.
  auto result = verifier.finish();
  if (c.error) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  } else {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, comment);
  }
}

// XORs the low bit of one byte. At offset 5000 this turns a filler 'p' into 'q', so the size stays
// the same but the content differs.
std::string flipped(std::string s, std::size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    cases, minisign_verification,
    ::testing::Values(
        verify_case{"good_signature", [] { return key.sign(package, comment); }},
        verify_case{"flipped_byte_in_package", [] { return key.sign(package, comment); }, flipped(package, 5000),
                    "the package signature does not verify"},
        verify_case{"other_key_id", [] { return other_key.sign(package, comment); }, package,
                    "the package was signed with another key"},
        verify_case{"other_key_claiming_our_id", other_signature_with_our_id, package,
                    "the package signature does not verify"},
        verify_case{"edited_trusted_comment",
                    [] { return replace_line(key.sign(package, comment), 2, "trusted comment: version:9.9.9"); },
                    package, "the trusted comment does not verify"},
        verify_case{"truncated_signature_file",
                    [] {
                      auto s = key.sign(package, comment);
                      // Cuts the text just before the trusted comment line, leaving the untrusted
                      // comment and the signature line.
                      return s.substr(0, s.rfind("trusted comment"));
                    },
                    package, "the signature is incomplete"},
        verify_case{"truncated_signature_line",
                    [] {
                      auto s = key.sign(package, comment);
                      auto start = s.find('\n') + 1;
                      // Keeps only the first 40 characters of the base64 signature line.
                      return replace_line(s, 1, s.substr(start, 40));
                    },
                    package, "the signature line is malformed"},
        verify_case{"legacy_unhashed_form_refused",
                    [] {
                      auto s = key.sign(package, comment);
                      auto start = s.find('\n') + 1;
                      auto raw = *services::from_base64(s.substr(start, s.find('\n', start) - start));
                      // Changes the second byte of the algorithm tag; the expected error shows the
                      // parser then rejects the line.
                      raw[1] = 'd';
                      return replace_line(s, 1, services::to_base64(raw));
                    },
                    package, "the signature is not a prehashed Ed25519 signature"},
        verify_case{"not_a_signature", [] { return std::string("hello"); }, package,
                    "the signature is not a minisign signature"}),
    [](const auto& info) { return std::string(info.param.rule); });

// Besides checking the length, this reads the key id back from the setting and checks that a file
// whose key line is too short is rejected.
TEST(minisign_key_setting, is_the_152_character_base64_of_the_key_file) {
  auto setting = key.public_key_setting();
  EXPECT_EQ(setting.size(), 152u);
  auto parsed = services::parse_minisign_key(setting);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key_id, key.key_id);
  EXPECT_FALSE(services::parse_minisign_key("untrusted comment: x\nAAAA\n"));
}

struct comment_case {
  const char* rule;
  const char* comment;
  std::optional<std::string> version;
};

class trusted_comment : public ::testing::TestWithParam<comment_case> {};

// Only a whitespace-separated token that begins with "version:" counts, as the space, tab and
// "subversion:" rows show.
TEST_P(trusted_comment, names_the_signed_version) {
  EXPECT_EQ(services::trusted_comment_version(GetParam().comment), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    cases, trusted_comment,
    ::testing::Values(comment_case{"tab_separated", "timestamp:1\tfile:x\tversion:0.3.0", "0.3.0"},
                      comment_case{"space_separated", "version:1.0.0 file:x", "1.0.0"},
                      comment_case{"absent", "timestamp:1\tfile:x", std::nullopt},
                      comment_case{"only_a_prefix_match_counts", "subversion:2.0.0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace sorbel
