/*
 * Hashes a text with SipHasher13, closed by a 0xff byte, to 64 bits.
 */
#include "jeq_schema/digest.hpp"

#include "jeq_schema/siphash.hpp"

namespace jeq_schema {

std::uint64_t digest(std::string_view text) {
  SipHasher13 hasher(0, 0);
  hasher.write(text);
  hasher.write_byte(0xff);
  return hasher.finish();
}

}  // namespace jeq_schema
