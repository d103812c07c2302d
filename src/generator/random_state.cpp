/*
 * Builds the four xoshiro128++ state words, either from a 64-bit seed through two SplitMix64 steps
 * or from getrandom bytes.
 */
#include "generator/random_state.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace querywarden {
namespace {

// One SplitMix64 step: it advances the counter z0 by a fixed increment and returns a mixed copy of
// it, so two calls on the same z0 give different words.
std::uint64_t splitmix64(std::uint64_t& z0) {
  z0 += 0x9E3779B97F4A7C15u;
  std::uint64_t z = z0;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace

RandomState RandomState::from_seed(std::uint64_t seed) {
  RandomState state;
  std::uint64_t z0 = seed;
  const std::uint64_t first = splitmix64(z0);
  const std::uint64_t second = splitmix64(z0);
  state.s = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32),
             static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32)};
  return state;
}

std::optional<RandomState> RandomState::from_os() {
  RandomState state;
  auto* bytes = reinterpret_cast<unsigned char*>(state.s.data());
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop asks again for the rest. An
  // interrupted call is retried, and any other error gives nullopt.
  while (filled < sizeof state.s) {
    const ssize_t got = getrandom(bytes + filled, sizeof state.s - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (state.s[0] == 0 && state.s[1] == 0 && state.s[2] == 0 && state.s[3] == 0) {
    return from_seed(0);
  }
  return state;
}

}  // namespace querywarden
