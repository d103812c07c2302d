// The generator's random source on paths the query shapes rarely or never reach: ranges large
// enough that the second draw of the range reduction happens often, 64-bit outputs and the
// seeding of extreme seeds. Expected values come from an independent implementation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "generator/random_state.hpp"

namespace querywarden {
namespace {

TEST(RandomState, SeedingAndRawOutputs) {
  RandomState zero = RandomState::from_seed(0);
  const std::array<std::uint32_t, 4> first32 = {0x4653daa3, 0x73922b58, 0xb82b4add, 0xd9fabd3b};
  for (std::uint32_t expected : first32) EXPECT_EQ(zero.next_u32(), expected);

  // The low half of a 64-bit output is the first of its two 32-bit outputs.
  RandomState max = RandomState::from_seed(UINT64_MAX);
  const std::array<std::uint64_t, 3> first64 = {0x4c3672559df76fa2, 0x2313ad4b96ef9cd0,
                                                0x035fbb9a511c5746};
  for (std::uint64_t expected : first64) EXPECT_EQ(max.next_u64(), expected);
}

// A range of 3 * 2^30 values puts three quarters of the products in the zone that needs a
// second output, so both the carry and the no-carry outcome occur; the final state proves how
// many outputs were taken.
TEST(RandomState, UniformOnLargeRanges) {
  RandomState narrow = RandomState::from_seed(7);
  const std::array<std::uint32_t, 8> expected32 = {0x12418bc3, 0x47d7de8a, 0x0b7ff0cd,
                                                   0x4b94aae6, 0x57b84bed, 0x24cf48d0,
                                                   0x63c65fdf, 0x8655412e};
  for (std::uint32_t expected : expected32) EXPECT_EQ(narrow.uniform(0, 0xBFFFFFFF), expected);
  EXPECT_EQ(narrow.s, (std::array<std::uint32_t, 4>{1631719941, 3611595122, 399298772,
                                                      1935167483}));

  RandomState wide = RandomState::from_seed(7);
  const std::array<std::uint64_t, 6> expected64 = {0x0ad0e8d992418bc3, 0x98b891c74b7ff0cd,
                                                   0x09bec57cd7b84bee, 0x8655412e63c65fdf,
                                                   0xb330ba2a02d64dd3, 0x3b4243b361a138b6};
  for (std::uint64_t expected : expected64) {
    EXPECT_EQ(wide.uniform_u64(0, 0xBFFFFFFFFFFFFFFF), expected);
  }
  EXPECT_EQ(wide.s, (std::array<std::uint32_t, 4>{1002409274, 65483830, 2942675866,
                                                    2682754704}));
}

TEST(RandomState, OsSeedIsUsable) {
  auto state = RandomState::from_os();
  ASSERT_TRUE(state.has_value());
  EXPECT_NE(state->s, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace querywarden
