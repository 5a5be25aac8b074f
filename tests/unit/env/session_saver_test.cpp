/*
 * Checks a saver that gathers requests and runs a save callback after a delay. SaveNow has saved
 * by the time it returns and takes a waiting request along. A failure goes to the second callback
 * and leaves the saver unhealthy until a save succeeds.
 */
#include "env/session_saver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace quillet::env {
namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for aDone.
template <typename F> bool Eventually(F aDone) {
  // 200 rounds of 10 ms; the call after the loop catches a condition met during the last sleep.
  for (int i = 0; i < 200 && !aDone(); ++i)
    std::this_thread::sleep_for(10ms);
  return aDone();
}

TEST(SessionSaver, ABurstOfRequestsIsWrittenOnceOrTwice) {
  std::atomic<int> saves = 0;
  TSessionSaver saver([&] { ++saves; }, [](const std::string&) { FAIL(); });
  for (int i = 0; i < 200; ++i)
    saver.Request();
  ASSERT_TRUE(Eventually([&] { return saves > 0; }));
  // Waiting three delays lets a surplus save show up before the count is checked.
  std::this_thread::sleep_for(TSessionSaver::Delay * 3);
  EXPECT_GE(saves, 1);
  EXPECT_LE(saves, 2);
}

TEST(SessionSaver, APendingSaveIsLeftToTheSaveAtStop) {
  std::atomic<int> saves = 0;
  {
    TSessionSaver saver([&] { ++saves; }, [](const std::string&) {});
    saver.Request();
    saver.SaveNow(); // the stop's save takes the pending request along
    EXPECT_EQ(saves, 1);
  }
  // Checked again after the destructor, which must not write a second time.
  EXPECT_EQ(saves, 1);
}

TEST(SessionSaver, AFailedSaveIsReportedOnceAndTriedAgain) {
  std::atomic<int> attempts = 0;
  std::atomic<int> reports = 0;
  std::atomic<bool> broken = true;
  TSessionSaver saver(
      [&] {
        ++attempts;
        if (broken)
          throw std::runtime_error("disk full");
      },
      [&](const std::string& aMessage) {
        EXPECT_EQ(aMessage, "disk full");
        ++reports;
      });
  EXPECT_TRUE(saver.Healthy());
  saver.Request();
  ASSERT_TRUE(Eventually([&] { return reports == 1; }));
  EXPECT_FALSE(saver.Healthy());
  // Cleared only after Healthy was read, so no further attempt could have succeeded before.
  broken = false;
  saver.SaveNow();
  EXPECT_TRUE(saver.Healthy());
  EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace quillet::env
