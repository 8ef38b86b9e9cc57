#pragma once
// The web page's files compiled into the executable: a perfect-hash map from
// asset path ("/index.html") to one brotli stream each, all constant data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_context {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetEntry {
  const char* path;
  std::size_t path_len;
  const std::uint8_t* data;  // one brotli stream; identical files share it
  std::size_t data_len;
};

// "'sha256-<base64>'" of an uncompressed script, a policy source expression.
struct ScriptHash {
  std::size_t kind;  // 0 = script
  const char* text;
  std::size_t text_len;
};

struct PageHashes {
  const char* path;
  std::size_t path_len;
  const ScriptHash* hashes;
  std::size_t count;
};

struct AssetTable {
  const Displacement* pairs;
  std::size_t pair_count;
  const AssetEntry* entries;
  std::size_t entry_count;
  std::uint64_t key;
  const ScriptHash* scripts;
  std::size_t script_count;
  const Displacement* page_pairs;
  std::size_t page_pair_count;
  const PageHashes* pages;
  std::size_t page_count;
  std::uint64_t page_key;
};

// The table of this build, generated from the web build's output.
const AssetTable& embedded_assets();

// The slot the perfect hash gives a key, for the table's build step and lookup.
std::size_t slot(std::string_view key, std::uint64_t hash_key, std::span<const Displacement> pairs,
                 std::size_t entry_count);

// The uncompressed bytes stored under exactly this path, or nothing (also
// when the stored stream does not decompress).
std::optional<std::string> get(const AssetTable& table, std::string_view path);

struct Served {
  std::string key;  // the asset path that answered
  std::string bytes;
};

// What a page request for `request_path` is answered with: the path itself,
// then with ".html", then as a folder's "index.html", then "/index.html".
std::optional<Served> request(const AssetTable& table, std::string_view request_path);

// The media type to answer an asset with, judged from its path and bytes.
std::string media_type(std::string_view path, std::string_view bytes);

}  // namespace app_context
