// The generator's random source: xoshiro128++ seeded through SplitMix64, with the exact range
// reduction the generated texts depend on. No <random> distributions: their output differs
// between standard libraries, and a seed must give the same queries everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace querywarden {

// Four 32-bit words of xoshiro128++ state. Every draw advances it; equal states give equal
// streams on every platform.
struct RandomState {
  std::array<std::uint32_t, 4> s{};

  // The state SplitMix64 gives from `seed`: the first 64-bit result fills s0 (low half) and s1
  // (high half), the second fills s2 and s3.
  static RandomState from_seed(std::uint64_t seed);
  // Four words from the operating system's random source; nullopt when that source fails. An
  // all-zero draw (which xoshiro cannot leave) is replaced by from_seed(0).
  static std::optional<RandomState> from_os();

  std::uint32_t next_u32() {
    const std::uint32_t result = rotl(s[0] + s[3], 7) + s[0];
    const std::uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
    return result;
  }

  // Two consecutive 32-bit outputs, the first being the low half.
  std::uint64_t next_u64() {
    const std::uint64_t low = next_u32();
    const std::uint64_t high = next_u32();
    return low | (high << 32);
  }

  // Uniform in [lo, hi] (lo <= hi) on 32-bit outputs: multiply an output by the range size and
  // keep the high half; when the low half falls in the biased zone, one more output decides
  // whether the high half is carried up by one. Draws one output, sometimes two.
  std::uint32_t uniform(std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t range = hi - lo + 1;
    if (range == 0) return next_u32();  // the full 32-bit range
    const std::uint64_t product = std::uint64_t{next_u32()} * range;
    std::uint32_t high = static_cast<std::uint32_t>(product >> 32);
    const std::uint32_t low = static_cast<std::uint32_t>(product);
    if (low > 0u - range) {
      const auto extra = static_cast<std::uint32_t>((std::uint64_t{next_u32()} * range) >> 32);
      high += static_cast<std::uint32_t>(static_cast<std::uint32_t>(low + extra) < low);
    }
    return lo + high;
  }

  // The same reduction on 64-bit outputs with 128-bit products.
  std::uint64_t uniform_u64(std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t range = hi - lo + 1;
    if (range == 0) return next_u64();
    std::uint64_t low = 0;
    std::uint64_t high = mul_wide(next_u64(), range, low);
    if (low > 0u - range) {
      std::uint64_t unused = 0;
      const std::uint64_t extra = mul_wide(next_u64(), range, unused);
      high += static_cast<std::uint64_t>(low + extra < low);
    }
    return lo + high;
  }

  // Set when the top bit of one output is 1.
  bool coin() { return (next_u32() >> 31) != 0; }
  // True for one output in four: the output is below 2^30.
  bool one_in_four() { return next_u32() < (std::uint32_t{1} << 30); }
  // The top two bits of one output: a choice among four, 0 to 3.
  std::uint32_t top_two_bits() { return next_u32() >> 30; }

 private:
  static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

  // The 128-bit product of a and b: returns the high half and stores the low half in `low`.
  static std::uint64_t mul_wide(std::uint64_t a, std::uint64_t b, std::uint64_t& low) {
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t lo_lo = a_lo * b_lo;
    const std::uint64_t hi_lo = a_hi * b_lo;
    const std::uint64_t lo_hi = a_lo * b_hi;
    const std::uint64_t hi_hi = a_hi * b_hi;
    const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
    low = (cross << 32) | (lo_lo & 0xFFFFFFFFu);
    return hi_hi + (hi_lo >> 32) + (cross >> 32);
  }
};

}  // namespace querywarden
