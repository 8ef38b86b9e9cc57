#include "jeq_vfs/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jeq_vfs::utf8 {
namespace {

// Length of the well-formed sequence at `i`, or 0 when ill-formed; `bad` then
// gets the length of the maximal ill-formed prefix (at least 1), and `cut`
// tells whether the bytes ran out before the sequence could complete.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad, bool* cut = nullptr) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 3;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 4;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) {
      if (cut) *cut = true;
      return 0;
    }
    const unsigned char b = byte(i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
    if (!ok) return 0;
    bad = k + 1;
  }
  return need;
}

}  // namespace

bool valid(std::string_view bytes) {
  for (std::size_t i = 0, bad; i < bytes.size();) {
    // Source text is mostly ASCII: eight such bytes at a time.
    std::uint64_t word;
    if (i + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto n = sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<Fault> first_fault(std::string_view bytes) {
  for (std::size_t i = 0, bad; i < bytes.size();) {
    bool cut = false;
    const auto n = sequence(bytes, i, bad, &cut);
    if (n == 0) return Fault{i, cut ? 0 : bad};
    i += n;
  }
  return std::nullopt;
}

std::string describe(const Fault& fault) {
  if (fault.length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.at);
  return "invalid utf-8 sequence of " + std::to_string(fault.length) + " bytes from index " + std::to_string(fault.at);
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the pending well-formed stretch
  for (std::size_t i = 0, bad; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (const auto n = sequence(bytes, i, bad); n != 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out += "\xef\xbf\xbd";
    i += bad;
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

std::string lossy_moved(std::string bytes) {
  if (valid(bytes)) return bytes;
  return lossy(bytes);
}

}  // namespace jeq_vfs::utf8
