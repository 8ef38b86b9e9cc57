/*
 * Checks exact lookup, request fallback, script hashes and media types against a small fixture
 * table, then checks the page and engine embedded in the application. Expected bytes are read from
 * the fixture folder at run time, so that folder and the linked table must come from the same
 * files. Tables built by hand cover a corrupt stream and a table with no entries.
 */
#include "asset_table.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace app_context {
// The header does not declare this one: gen_assets defines it in this namespace under the function
// name given as its optional last argument, so the two names must agree.
const AssetTable& fixture_assets();
}

namespace {

using app_context::AssetTable;

std::string fixture(const std::string& rel) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string,
  // which then shows up as a mismatch in the comparison.
  std::ifstream in(std::string(JEQ_FIXTURES) + "/assets" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTable, EveryFileIsFoundUnderItsExactPath) {
  const AssetTable& t = app_context::fixture_assets();
  for (const char* path : {"/index.html", "/404.html", "/404/index.html", "/owner/repo/index.html",
                           "/providers/LICENSE", "/a.js", "/same.js", "/style.css", "/a b.txt", "/data.bin"}) {
    const auto bytes = app_context::get(t, path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, fixture(path)) << path;
  }
  // No case folding, added slash or folder index here; those fallbacks belong to request(). The
  // hash gives unknown paths a slot too, so a miss shows that the stored path is compared as well.
  for (const char* path : {"/INDEX.html", "index.html", "/index.htm", "/", "", "/providers"})
    EXPECT_FALSE(app_context::get(t, path).has_value()) << path;
}

TEST(AssetTable, IdenticalFilesShareOneStoredBlock) {
  const AssetTable& t = app_context::fixture_assets();
  std::set<const std::uint8_t*> blocks;
  for (std::size_t i = 0; i < t.entry_count; ++i) blocks.insert(t.entries[i].data);
  // 404.html = 404/index.html and a.js = same.js.
  EXPECT_EQ(blocks.size(), t.entry_count - 2);
}

TEST(AssetTable, EveryScriptHasItsHash) {
  const AssetTable& t = app_context::fixture_assets();
  std::set<std::string> hashes;
  // The set merges equal texts, so the two identical scripts leave one hash in it.
  for (std::size_t i = 0; i < t.script_count; ++i) hashes.emplace(t.scripts[i].text, t.scripts[i].text_len);
  for (const char* path : {"/a.js", "/same.js"}) {
    const std::string bytes = fixture(path);
    unsigned char digest[32];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    // 32 digest bytes encode to 44 characters plus a terminating NUL, which lets the buffer be
    // read as a C string below.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, 32);
    EXPECT_TRUE(hashes.contains("'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'")) << path;
  }
  // Scripts are counted per file, not per distinct content, so a.js and same.js give two.
  EXPECT_EQ(t.script_count, 2u);
  EXPECT_EQ(t.page_count, 0u);
  // The generator writes no page table and repeats the main key in its place.
  EXPECT_EQ(t.page_key, t.key);
}

TEST(AssetTable, RequestsFallBackInOrder) {
  const AssetTable& t = app_context::fixture_assets();
  struct Case {
    const char* request;
    const char* answered_by;
  };
  // "/404/" is answered by "/404.html" although "/404/index.html" exists, so ".html" is tried
  // before the folder's index even with a trailing slash. "%20" is decoded before lookup, and a
  // path that names nothing ends at "/index.html".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/404", "/404.html"},
      {"/404/", "/404.html"},
      {"/owner/repo/", "/owner/repo/index.html"},
      {"/other/repo/", "/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/a.js", "/a.js"},
      {"/providers/LICENSE", "/providers/LICENSE"},
      {"/nothing/here", "/index.html"},
      {"/%ff", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto served = app_context::request(t, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.answered_by) << c.request;
    EXPECT_EQ(served->bytes, fixture(c.answered_by)) << c.request;
  }
}

TEST(AssetTable, StreamThatDoesNotDecompressIsAnsweredAsNothing) {
  static const std::uint8_t garbage[] = {0xff, 0xfe, 0x00, 0x12, 0x34};
  // With one entry, each hash modulo 1 is slot 0, so neither the displacement nor the key 7
  // matters and the lookup reaches the garbage stream.
  static const app_context::Displacement pairs[] = {{0, 0}};
  static const app_context::AssetEntry entries[] = {{"/index.html", 11, garbage, sizeof garbage}};
  const AssetTable broken{pairs, 1, entries, 1, 7, nullptr, 0, nullptr, 0, nullptr, 0, 7};
  EXPECT_FALSE(app_context::get(broken, "/index.html").has_value());
  EXPECT_FALSE(app_context::request(broken, "/").has_value());
  // Here the counts are zero and the pointers null, so get must answer before it takes a remainder
  // or reads an entry.
  const AssetTable empty{};
  EXPECT_FALSE(app_context::get(empty, "/index.html").has_value());
}

TEST(AssetTable, MediaTypesFollowTheExtensionThenTheBytes) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* type;
  };
  // Strings with a NUL byte are given an explicit length, since a plain literal would end at the
  // first NUL. The two paths without an extension are told apart by their bytes alone.
  const Case cases[] = {
      {"/index.html", "<html>", "text/html; charset=utf-8"},
      {"/assets/x.js", "1", "text/javascript; charset=utf-8"},
      {"/jeq.wasm", std::string("\0asm", 4), "application/wasm"},
      {"/f.woff2", "w", "font/woff2"},
      {"/providers/claude.svg", "<svg/>", "image/svg+xml"},
      {"/index.txt", "1:x", "text/plain; charset=utf-8"},
      {"/providers/LICENSE", "MIT License", "text/plain; charset=utf-8"},
      {"/blob", std::string("\0\1", 2), "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_context::media_type(c.path, c.bytes), c.type) << c.path;
}

TEST(AssetTable, TheEmbeddedPageIsServedAtTheRoot) {
  const AssetTable& t = app_context::embedded_assets();
  const auto root = app_context::request(t, "/");
  const auto index = app_context::get(t, "/index.html");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->bytes, *index);
  EXPECT_NE(index->find("<title>jeq</title>"), std::string::npos);
}

TEST(AssetTable, TheEmbeddedEngineIsServedAsWebAssembly) {
  const auto served = app_context::request(app_context::embedded_assets(), "/jeq.wasm");
  ASSERT_TRUE(served);
  // A missing engine would still be served, as "/index.html" through the fallback, so only the key
  // reveals it.
  ASSERT_EQ(served->key, "/jeq.wasm") << "the page's build carries no jeq.wasm: build the wasm engine first";
  EXPECT_TRUE(served->bytes.starts_with(std::string_view("\0asm", 4)));
  EXPECT_EQ(app_context::media_type("/jeq.wasm", served->bytes), "application/wasm");
}

}  // namespace
