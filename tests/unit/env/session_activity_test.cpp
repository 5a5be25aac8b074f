/*
 * Checks the record of what a session did last. Requests, screens and remote calls are noted
 * separately, and Snapshot returns the latest of each together. The record also makes a handle of
 * 32 characters by which it can be recognised.
 */
#include "env/session_activity.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillet::env {
namespace {

using namespace std::chrono_literals;

TEST(SessionActivity, KeepsTheLastOfEachKind) {
  TSessionActivity activity;
  const TSessionActivitySnapshot empty = activity.Snapshot();
  EXPECT_FALSE(empty.LastRequest);
  EXPECT_FALSE(empty.LastNavCall);

  const auto first = std::chrono::system_clock::now();
  activity.NoteRequest("10.0.0.7", "Handheld / WindowsCE", first);
  activity.NoteScreen("WE", "Wareneingang");
  activity.NoteNavCall({metrics::nopAppRequest, 40ms, metrics::nrOk});
  // The second request replaces address, browser and time but leaves the screen noted before it.
  activity.NoteRequest("10.0.0.8", "Tablet / Android", first + 1s);
  activity.NoteNavCall({metrics::nopAppsGet, 2s, metrics::nrTimeout});

  const TSessionActivitySnapshot last = activity.Snapshot();
  EXPECT_EQ(last.LastRequest, first + 1s);
  EXPECT_EQ(last.RemoteIP, "10.0.0.8");
  EXPECT_EQ(last.Browser, "Tablet / Android");
  EXPECT_EQ(last.LastApp, "WE");
  EXPECT_EQ(last.Screen, "Wareneingang");
  // Asserted, not just expected, because the next lines dereference it.
  ASSERT_TRUE(last.LastNavCall);
  EXPECT_EQ(last.LastNavCall->Operation, metrics::nopAppsGet);
  EXPECT_EQ(last.LastNavCall->Result, metrics::nrTimeout);
}

TEST(SessionActivity, HandleIsMadeOnFirstUseAndStays) {
  TSessionActivity activity;
  // Before a handle exists, the empty string must not count as a match for it.
  EXPECT_FALSE(activity.HasHandle(""));
  const std::string handle = activity.Handle();
  EXPECT_EQ(handle.size(), 32u);
  EXPECT_EQ(activity.Handle(), handle);
  EXPECT_TRUE(activity.HasHandle(handle));
  EXPECT_FALSE(activity.HasHandle(TSessionActivity().Handle()));
}

} // namespace
} // namespace quillet::env
