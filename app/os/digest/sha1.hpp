#pragma once
// SHA-1 digests written as lower-case hexadecimal, as Git names its objects.
#include <memory>
#include <string>
#include <string_view>

namespace app_lib::digest {

// Incremental SHA-1; feed bytes, then take the 40 hex digits once.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void update(std::string_view bytes);
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

std::string sha1_hex(std::string_view bytes);

// Git's blob object id of the given file content.
std::string blob_id(std::string_view content);

}  // namespace app_lib::digest
