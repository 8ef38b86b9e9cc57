/*
 * Serves compressed assets from a static table that is addressed by a perfect hash. request turns
 * a URL path into a few candidate keys and tries them in order through get, which finds the one
 * possible entry, confirms its path and decompresses its bytes. media_type picks a content type
 * from the extension, or from the bytes when the extension is not listed. Nothing is cached: each
 * hit decompresses the asset again into a new string.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <array>

#include "jeq_schema/siphash.hpp"

namespace app_context {

// One 128-bit hash supplies three numbers: g selects a displacement pair, which then mixes f1 and
// f2 into the index. With d1 = 2, d2 = 3, f1 = 10 and f2 = 5 the sum is 28, and 10 entries give
// index 8. Both pairs and entry_count must be nonzero, as each is a divisor. The table has to be
// built with the same hash and the same arithmetic, or lookups land on the wrong entries.
std::size_t slot(std::string_view key, std::uint64_t hash_key, std::span<const Displacement> pairs,
                 std::size_t entry_count) {
  jeq_schema::SipHasher13 hasher(0, hash_key, jeq_schema::SipHasher13::Width::Bits128);
  hasher.write(key);
  const jeq_schema::Hash128 h = hasher.finish128();
  const auto g = static_cast<std::uint32_t>(h.low >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.low);
  const auto f2 = static_cast<std::uint32_t>(h.high);
  const Displacement& d = pairs[g % pairs.size()];
  const std::uint32_t index = d.d2 + f1 * d.d1 + f2;  // wraps modulo 2^32 on purpose
  return index % entry_count;
}

namespace {

std::optional<std::string> decompress(const std::uint8_t* data, std::size_t len) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 65536> buffer{};
  std::size_t in_left = len;
  const std::uint8_t* in = data;
  // This starting value only lets the loop run its first round.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // The buffer is offered afresh each round, so its size less what is left is the number of
    // bytes just written.
    std::size_t out_left = buffer.size();
    std::uint8_t* next = buffer.data();
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  // All input is handed over at once, so a request for more means a truncated stream. Bytes left
  // after the end of the stream are refused as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) return std::nullopt;
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at the front of s, 0 if none.
std::size_t utf8_sequence(std::string_view s) {
  // Reads the first byte unchecked, so s must not be empty; both callers loop only while text
  // remains.
  const auto c = static_cast<unsigned char>(s[0]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[k]) & 0xc0) != 0x80) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = utf8_sequence(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// Percent-decoding, with byte sequences that are not UTF-8 replaced.
std::string percent_decode(std::string_view path) {
  std::string raw;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must be present: in "a%4" i + 2 is 3, the size, so the percent sign stays as it
    // is. An escape with a bad digit is kept literally too.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_digit(path[i + 1]), lo = hex_digit(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(path[i]);
  }
  std::string out;
  std::string_view rest = raw;
  while (!rest.empty()) {
    const std::size_t n = utf8_sequence(rest);
    // Only one byte is dropped per replacement character, so "%FF%FE" turns into two of them and
    // decoding resumes at the next byte.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::string> get(const AssetTable& table, std::string_view path) {
  if (table.entry_count == 0 || table.pair_count == 0) return std::nullopt;
  const std::size_t index =
      slot(path, table.key, std::span(table.pairs, table.pair_count), table.entry_count);
  const AssetEntry& entry = table.entries[index];
  // The hash gives some index for any path, even one not in the table, so only this comparison
  // tells a hit from a miss.
  if (std::string_view(entry.path, entry.path_len) != path) return std::nullopt;
  return decompress(entry.data, entry.data_len);
}

std::optional<Served> request(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // One trailing slash is dropped before decoding, so "/docs/" and "/docs" try the same keys, and
  // "/" becomes empty and leads to index.html.
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and at last "/index.html", so
  // an unknown path gets the start page where the table has one. An entry that fails to decompress
  // is passed over like a missing one. The key returned is the one that matched, not the path
  // requested.
  for (std::string key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                          std::string("/index.html")}) {
    if (auto bytes = get(table, key)) return Served{std::move(key), std::move(*bytes)};
  }
  return std::nullopt;
}

std::string media_type(std::string_view path, std::string_view bytes) {
  struct Known {
    std::string_view ext, type;
  };
  static constexpr std::array<Known, 19> known{{
      {".html", "text/html; charset=utf-8"},     {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},              {".map", "application/json"},
      {".wasm", "application/wasm"},              {".svg", "image/svg+xml"},
      {".png", "image/png"},                      {".ico", "image/x-icon"},
      {".webp", "image/webp"},                    {".woff2", "font/woff2"},
      {".woff", "font/woff"},                     {".ttf", "font/ttf"},
      {".otf", "font/otf"},                       {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},    {".xml", "application/xml"},
      {".webmanifest", "application/manifest+json"},
  }};
  // Extensions are compared with case, so "A.PNG" is not recognised here and is judged by its
  // bytes instead.
  for (const auto& k : known)
    if (ends_with(path, k.ext)) return std::string(k.type);
  // A zero byte is valid UTF-8, so it needs its own test to mark the content as binary. Empty
  // content passes both tests and counts as text.
  const bool text = bytes.find('\0') == std::string_view::npos && valid_utf8(bytes);
  return text ? "text/plain; charset=utf-8" : "application/octet-stream";
}

}  // namespace app_context
