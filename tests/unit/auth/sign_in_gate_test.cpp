// The gate that lets one sign-in run at a time, and what a sign-in meets
// when the run before it was cancelled but has not ended yet.

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "auth/oauth_login.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;

// The person closed the dialog (the run is cancelled) and pressed the
// banner's sign-in at once, before the cancelled run had let go.
TEST(SignInGateTest, ASignInMeetingACancelledRunWaitsForItToEnd) {
  std::optional<SignInGate::Pass> first;
  int waits = 0;
  SignInGate gate({.on_waiting = [&] {
    ++waits;
    first.reset();  // the cancelled run ends meanwhile
  }});
  first.emplace(gate.try_enter());
  ASSERT_TRUE(*first);
  gate.cancel();
  ASSERT_TRUE(first->stop_token().stop_requested());

  SignInGate::Pass second = gate.try_enter();
  EXPECT_TRUE(second);
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(second.stop_token().stop_requested()) << "the cancel was meant for the first run";
}

TEST(SignInGateTest, ARunThatIsNotCancelledOrDoesNotEndInTimeRefusesTheNext) {
  int waits = 0;
  SignInGate gate({.cancelled_run_wait = 0ms, .on_waiting = [&] { ++waits; }});
  SignInGate::Pass first = gate.try_enter();
  ASSERT_TRUE(first);
  // Still waiting for the browser: refused at once.
  EXPECT_FALSE(gate.try_enter());
  EXPECT_EQ(waits, 0);
  // Cancelled, but still holding on after the wait.
  gate.cancel();
  EXPECT_FALSE(gate.try_enter());
  EXPECT_EQ(waits, 1);
}

// What a cancel answers and leaves for the run's line in the log: a person
// at a terminal learns whether anything was waiting.
TEST(SignInGateTest, ACancelSaysWhetherItEndedARunAndKeepsWhy) {
  SignInGate gate;
  EXPECT_FALSE(gate.cancel(5, "nothing yet")) << "no run holds the gate";
  {
    SignInGate::Pass run = gate.try_enter(10);
    ASSERT_TRUE(run);
    EXPECT_EQ(gate.cancel_reason(), "");
    EXPECT_FALSE(gate.cancel(7, "asked before the run")) << "the cancel came before this run";
    EXPECT_FALSE(run.stop_token().stop_requested());
    EXPECT_TRUE(gate.cancel(11, "the page went away"));
    EXPECT_TRUE(run.stop_token().stop_requested());
    EXPECT_FALSE(gate.cancel(12, "again")) << "already ended";
    EXPECT_EQ(gate.cancel_reason(), "the page went away");
  }
  EXPECT_EQ(gate.cancel_reason(), "");
  SignInGate::Pass next = gate.try_enter(20);
  EXPECT_FALSE(next.stop_token().stop_requested());
  EXPECT_TRUE(gate.cancel(0, "unordered"));
}

}  // namespace
}  // namespace tessavon
