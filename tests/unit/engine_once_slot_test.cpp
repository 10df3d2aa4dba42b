/*
 * Tests OnceSlot<int>. claim succeeds only once. get gives null until fill, and wait_for on a
 * claimed slot blocks until fill, abandon or the timeout. On an unclaimed slot wait_for returns
 * null at once. After abandon, readers get null and the slot cannot be claimed again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/state.hpp"

namespace vn::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(OnceSlot, AnUnclaimedSlotIsEmptyAtOnce) {
  OnceSlot<int> slot;
  const auto start = Clock::now();
  EXPECT_EQ(slot.wait_for(10s), nullptr);
  // Finishing well under the 10 s limit shows no wait happened without a claim.
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(OnceSlot, AReaderWaitsForTheValueOfAClaimAndAnotherClaimFails) {
  OnceSlot<int> slot;
  ASSERT_TRUE(slot.claim());
  EXPECT_FALSE(slot.claim());
  EXPECT_EQ(slot.get(), nullptr);
  std::thread maker([&] {
    std::this_thread::sleep_for(50ms);
    // The value is filled from another thread 50 ms after the reader begins waiting.
    slot.fill(std::make_shared<int>(7));
  });
  auto value = slot.wait_for(10s);
  maker.join();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 7);
  EXPECT_EQ(*slot.get(), 7);
}

TEST(OnceSlot, AnAbandonedClaimReleasesItsReadersEmptyHanded) {
  OnceSlot<int> slot;
  ASSERT_TRUE(slot.claim());
  std::thread maker([&] {
    std::this_thread::sleep_for(50ms);
    slot.abandon();
  });
  const auto start = Clock::now();
  EXPECT_EQ(slot.wait_for(10s), nullptr);
  EXPECT_LT(Clock::now() - start, 5s);
  maker.join();
  // An abandoned slot stays claimed; no second claim can succeed.
  EXPECT_FALSE(slot.claim());
}

TEST(OnceSlot, TheWaitIsBounded) {
  OnceSlot<int> slot;
  ASSERT_TRUE(slot.claim());
  const auto start = Clock::now();
  EXPECT_EQ(slot.wait_for(100ms), nullptr);
  // With no fill and no abandon, the reader waits out the full 100 ms before getting null.
  EXPECT_GE(Clock::now() - start, 100ms);
}

}  // namespace
}  // namespace vn::engine
