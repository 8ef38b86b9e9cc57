/*
 * Computes SHA-1 through OpenSSL's EVP interface and writes it as hexadecimal. Both one-call
 * functions go through the class in the same order: construct, update, then hex, which finishes
 * the context, so no update may follow it.
 */
#include "app/os/digest/sha1.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <string>

namespace app_lib::digest {
namespace {

// Fetched once: an implicit fetch on every digest is slow with OpenSSL 3.
const EVP_MD* sha1_md() {
  static const EVP_MD* md = [] {
    // Held for the life of the process, with EVP_sha1 taking over when the fetch fails.
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched != nullptr ? fetched : EVP_sha1();
  }();
  return md;
}

}  // namespace

struct Sha1::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha1::Sha1() : ctx_(std::make_unique<Ctx>()) {
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, sha1_md(), nullptr) != 1) std::abort();
}

Sha1::~Sha1() = default;

void Sha1::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha1::hex() {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, raw, &len);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x3f becomes 3, then f.
    out.push_back(digits[raw[i] >> 4]);
    out.push_back(digits[raw[i] & 0xf]);
  }
  return out;
}

std::string sha1_hex(std::string_view bytes) {
  Sha1 h;
  h.update(bytes);
  return h.hex();
}

std::string blob_id(std::string_view content) {
  Sha1 h;
  // The size counts bytes, and a zero byte ends the header: the content abc is hashed as "blob 3",
  // a zero byte, then abc.
  std::string header = "blob " + std::to_string(content.size());
  header.push_back('\0');
  h.update(header);
  h.update(content);
  return h.hex();
}

}  // namespace app_lib::digest
