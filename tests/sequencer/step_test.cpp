// The step state machines, fed sample by sample on a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "clock.h"
#include "step.h"

namespace {

// Feeds a step on a virtual clock, dt seconds apart.
struct feeder {
  virtual_clock clock;
  step& s;
  long dt_us;
  feeder(step& st, double dt = 1.0 / 900) : s(st), dt_us(long(dt * 1e6 + 0.5)) { s.set_clock(&clock); }
  out_cmd feed(double torque, bool confirmation = false) {
    out_cmd c = s.inout(torque, confirmation);
    clock.advance_us(dt_us);
    return c;
  }
  void feed_n(double torque, int n) {
    for (int i = 0; i < n; ++i) feed(torque);
  }
  // A linear ramp from a to b over seconds, then stays.
  void ramp(double a, double b, double seconds) {
    int n = int(seconds * 1e6 / dt_us + 0.5);
    for (int i = 1; i <= n; ++i) feed(a + (b - a) * i / n);
  }
};

}  // namespace

TEST(PreloadStep, ThresholdsMirroredForBothDirections) {
  struct row {
    double nominal;
    std::vector<double> samples;
    bool finished;
    int state;
  } rows[] = {
      {10, {5, 9.99}, false, 0},
      {10, {10}, false, 1},          // exactly the nominal counts as reached
      {10, {10, 1}, false, 1},       // unload threshold is strict: 1 is not below 10 % of 10
      {10, {10, 0.99}, true, 2},
      {-10, {-10, -0.99}, true, 2},  // mirrored
      {-10, {10, 0}, false, 0},      // the wrong direction never preloads
  };
  for (const auto& r : rows) {
    preload_torque_tester_step s(r.nominal, 0.1);
    feeder f(s);
    for (double v : r.samples) f.feed(v);
    EXPECT_EQ(s.is_finished(), r.finished) << r.nominal;
    EXPECT_EQ(s.int_step, r.state) << r.nominal;
  }
}

TEST(PreloadStep, TestObjectPreloadsAtEightyPercent) {
  preload_test_object_step s(-20, 0.1);
  feeder f(s);
  f.feed(-15.9);
  EXPECT_EQ(s.int_step, 0);
  f.feed(-16);
  EXPECT_EQ(s.int_step, 1);
  EXPECT_EQ(s.instruction(), "Drehmoment-Schraubwerkzeug entlasten");
  f.feed(-1.9);
  EXPECT_TRUE(s.is_finished());
  EXPECT_EQ(s.instruction(), "");
}

TEST(TareTorqueTesterStep, RequestsTareUntilConfirmedThenFinishes) {
  tare_torque_tester_step s;
  feeder f(s, 0.01);
  EXPECT_EQ(s.instruction(), "Drehmoment-Schraubwerkzeug entfernen und Messgerät für Tara nicht bewegen");
  // 5.0 s exactly is not yet more than 5 s.
  for (int i = 0; i <= 500; ++i) EXPECT_EQ(f.feed(0), NO_CMD);
  EXPECT_EQ(s.int_step, 0);
  EXPECT_EQ(f.feed(0), NO_CMD);  // 5.01 s
  EXPECT_EQ(s.int_step, 1);
  EXPECT_EQ(s.instruction(), "Messgerät nicht bewegen, Tara läuft");
  EXPECT_EQ(f.feed(0), CMD_TARA);
  EXPECT_EQ(f.feed(0, true), CMD_TARA);  // the confirming sample still asks for the tare
  EXPECT_EQ(s.int_step, 2);
  EXPECT_FALSE(s.is_finished());
  EXPECT_EQ(f.feed(0), NO_CMD);
  EXPECT_TRUE(s.is_finished());
}

TEST(TareTestObjectStep, ConsumesTheConfirmation) {
  tare_test_object_step s;
  feeder f(s, 0.1);
  for (int i = 0; i < 52; ++i) f.feed(0, true);  // a confirmation during the wait is not taken
  EXPECT_EQ(s.int_step, 1);
  EXPECT_EQ(f.feed(0, false), NO_CMD);
  EXPECT_EQ(f.feed(0, true), RESET_CONFIRMATION);
  EXPECT_EQ(f.feed(0, false), NO_CMD);
  EXPECT_TRUE(s.is_finished());
  EXPECT_EQ(s.description(), "Nullstellung des Drehmoment-Schraubwerkzeugs");
}

TEST(PeakMeasStep, PeakFollowsLoadAndSettlesHalfASecond) {
  peak_meas_step s(-20, 0.5, 0.1);
  feeder f(s, 0.01);
  f.feed(-9.99);
  EXPECT_EQ(s.int_step, 0);
  f.feed(-10);  // start threshold reached
  EXPECT_EQ(s.int_step, 1);
  f.feed(-20.4);
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), -20.4);
  f.feed(-2);  // not strictly above -2: still loaded
  EXPECT_EQ(s.int_step, 1);
  f.feed(-1.5);
  EXPECT_EQ(s.int_step, 2);
  f.feed_n(-1, 50);  // 0.5 s after the release is not more than 0.5 s
  EXPECT_FALSE(s.is_finished());
  f.feed(-21);       // a late maximum still counts
  EXPECT_TRUE(s.is_finished());
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), -21);
  s.reset();
  EXPECT_FALSE(s.is_finished());
  EXPECT_EQ(s.get_peak_torque(), 0);
}

TEST(PeakMeasStep, MaxAbsTorquePrefersPositiveOnTie) {
  peak_meas_step s(10, 0.5, 0.1);
  feeder f(s);
  EXPECT_EQ(s.get_peak_torque(), 0);
  f.feed(3);
  f.feed(-3);
  EXPECT_EQ(s.get_peak_torque(), 3);
}

namespace {
// A click: rise from 0 to the peak linearly in rise seconds (80 % to 100 %
// takes 0.2 x rise), drop to drop_to x peak, then unload to 0.
void click(feeder& f, double peak, double rise, double drop_to = 0.7) {
  f.ramp(0, peak, rise);
  f.feed(peak * drop_to);
  f.ramp(peak * drop_to, 0, 0.1);
}
}  // namespace

TEST(PeakClickStep, MeasuresClickAndRiseTime) {
  peak_click_step s(50, 0.5, 4.0, true, 0.5, 0.9);
  feeder f(s, 0.001);
  click(f, 51, 5.0);  // 80 % -> 100 % takes 1.0 s
  EXPECT_EQ(s.int_step, 2);
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), 51);
  EXPECT_NEAR(s.get_rise_time(), 1.0, 0.002);
  EXPECT_EQ(s.instruction(), "Drehmoment-Schraubwerkzeug entlasten");
  f.feed_n(0, 470);  // with the end of the unloading ramp, still under 0.5 s below 10 %
  EXPECT_FALSE(s.is_finished());
  f.feed_n(0, 40);
  EXPECT_TRUE(s.is_finished());
}

TEST(PeakClickStep, BriefReturnAboveTenPercentRestartsTheUnloadWait) {
  peak_click_step s(50, 0.5, 4.0, true, 0.5, 0.9);
  feeder f(s, 0.001);
  click(f, 50, 5.0);
  f.feed_n(0, 400);
  f.feed(6);  // above 10 % of the peak
  f.feed_n(0, 450);
  EXPECT_FALSE(s.is_finished());
  f.feed_n(0, 60);
  EXPECT_TRUE(s.is_finished());
}

TEST(PeakClickStep, RiseTimeWindow) {
  struct row {
    double rise_80_to_100;  // seconds
    bool repeat_timing;
    int state_after_click;
    const char* instruction_prefix;
  } rows[] = {
      {0.1, true, 4, "*Drehmomentanstieg war zu schnell (0.10s < 0.50s). Wiederholung"},
      {0.1, false, 2, "Drehmoment-Schraubwerkzeug entlasten"},  // too fast accepted without repeat_timing
      {4.5, false, 5, "*Drehmomentanstieg war zu langsam (4.50s > 4.00s). Wiederholung"},
      {4.5, true, 5, "*Drehmomentanstieg war zu langsam (4.50s > 4.00s). Wiederholung"},
      {2.0, true, 2, "Drehmoment-Schraubwerkzeug entlasten"},
  };
  for (const auto& r : rows) {
    peak_click_step s(40, 0.5, 4.0, r.repeat_timing, 0.5, 0.9);
    feeder f(s, 0.001);
    click(f, 40, r.rise_80_to_100 * 5);
    EXPECT_EQ(s.int_step, r.state_after_click) << r.rise_80_to_100;
    EXPECT_EQ(s.instruction(), r.instruction_prefix) << r.rise_80_to_100;
  }
}

TEST(PeakClickStep, RepeatMessageStandsThreeSecondsThenStartsAfresh) {
  peak_click_step s(40, 0.5, 4.0, true, 0.5, 0.9);
  feeder f(s, 0.001);
  click(f, 40, 0.2);
  ASSERT_EQ(s.int_step, 4);
  f.feed_n(45, 2900);  // loading during the message is ignored
  EXPECT_EQ(s.int_step, 4);
  f.feed_n(10, 200);
  EXPECT_EQ(s.int_step, 0);
  // Only samples after the restart remain.
  for (double v : s.v_torque) EXPECT_EQ(v, 10);
  EXPECT_EQ(s.get_peak_torque(), 0);
  // The next click is measured as by a new step.
  click(f, 41, 5.0);
  EXPECT_EQ(s.int_step, 2);
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), 41);
  EXPECT_NEAR(s.get_rise_time(), 1.0, 0.002);
}

TEST(PeakClickStep, ResetMeasuresLikeANewStep) {
  for (double nominal : {30.0, -30.0}) {
    peak_click_step fresh(nominal, 0.5, 4.0, true, 0.5, 0.9);
    peak_click_step reused(nominal, 0.5, 4.0, true, 0.5, 0.9);
    feeder ff(fresh, 0.001), fr(reused, 0.001);
    click(fr, nominal * 1.1, 3.0);
    fr.feed_n(0, 600);
    ASSERT_TRUE(reused.is_finished());
    reused.reset();
    EXPECT_FALSE(reused.is_finished());
    click(ff, nominal, 4.0);
    click(fr, nominal, 4.0);
    EXPECT_EQ(reused.int_step, fresh.int_step);
    EXPECT_DOUBLE_EQ(reused.get_peak_torque(), fresh.get_peak_torque());
    EXPECT_DOUBLE_EQ(reused.get_rise_time(), fresh.get_rise_time());
    EXPECT_DOUBLE_EQ(reused.peak_trigger2_threshold, fresh.peak_trigger2_threshold);
  }
}

TEST(PeakClickStep, NegativeDirectionIsMirrored) {
  peak_click_step s(-40, 0.5, 4.0, true, 0.5, 0.9);
  feeder f(s, 0.001);
  f.feed(-19.9);
  EXPECT_EQ(s.int_step, 0);
  f.feed(-20);
  EXPECT_EQ(s.int_step, 1);
  f.ramp(-20, -40, 2.0);
  f.feed(-35.9);  // below 0.9 x 40 in magnitude: the trigger
  EXPECT_EQ(s.int_step, 2);
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), -40);
}

TEST(ReleaseSamples, MeasuredValuesStayReadable) {
  peak_meas_step peak(20, 0.5, 0.1);
  peak_click_step clicker(20, 0.5, 4.0, true, 0.5, 0.9);
  feeder fp(peak, 0.001), fc(clicker, 0.001);
  fp.ramp(0, 21.5, 1.0);
  fp.ramp(21.5, 0, 0.2);
  fp.feed_n(0, 600);
  ASSERT_TRUE(peak.is_finished());
  click(fc, 20.4, 5.0);
  fc.feed_n(0, 600);
  ASSERT_TRUE(clicker.is_finished());
  const double rise = clicker.get_rise_time();
  peak.release_samples();
  clicker.release_samples();
  EXPECT_EQ(peak.v_torque.capacity(), 0u);
  EXPECT_EQ(clicker.v_time.capacity(), 0u);
  EXPECT_EQ(peak.get_peak_torque(), 21.5);
  EXPECT_EQ(clicker.get_peak_torque(), 20.4);
  EXPECT_EQ(clicker.get_rise_time(), rise);
  peak.reset();  // a repeat measures afresh
  EXPECT_EQ(peak.get_peak_torque(), 0);
}

// A measuring step that begins while the previous load is still being
// released (a preload unloaded slowly) waits for the torque to fall below its
// start threshold; the tail is no part of its measurement.
TEST(MeasuringStepArming, TailOfThePreviousLoadIsNotMeasured) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    // 20 Nm with start factor 0.4: the start threshold is 8 Nm; the tail
    // falls from 10 Nm, as after a preload unloaded below 10 % of 100 Nm.
    peak_click_step clicker(sign * 20, 0.5, 4.0, true, 0.4, 0.5);
    peak_meas_step peak(sign * 20, 0.4, 0.1);
    for (meas_step* s : std::vector<meas_step*>{&clicker, &peak}) {
      feeder f(*s, 0.001);
      f.ramp(sign * 10, sign * 8, 0.1);  // at or above the threshold, 8 Nm included
      EXPECT_FALSE(s->is_armed());
      EXPECT_TRUE(s->v_torque.empty());
      EXPECT_EQ(s->get_peak_torque(), 0);
      EXPECT_EQ(s->instruction(), "Drehmoment-Schraubwerkzeug entlasten");
      f.ramp(sign * 8, 0, 0.1);
      EXPECT_TRUE(s->is_armed());
      EXPECT_EQ(s->int_step, 0);
      EXPECT_EQ(s->v_torque.front(), sign * 8 * 99 / 100);  // the first sample below 8 Nm
      EXPECT_EQ(s->v_time.front(), 0);
      if (s == &clicker) {
        click(f, sign * 20.5, 5.0);
        EXPECT_EQ(s->int_step, 2);
        EXPECT_NEAR(clicker.get_rise_time(), 1.0, 0.002);
      } else {
        f.ramp(0, sign * 20.5, 1.0);
        f.ramp(sign * 20.5, 0, 0.2);
      }
      f.feed_n(0, 700);
      EXPECT_TRUE(s->is_finished());
      EXPECT_DOUBLE_EQ(s->get_peak_torque(), sign * 20.5);
    }
  }
}

TEST(MeasuringStepArming, StepStartingBelowItsThresholdIsArmedAtOnce) {
  peak_click_step s(20, 0.5, 4.0, true, 0.6, 0.5);
  feeder f(s, 0.001);
  EXPECT_EQ(s.instruction(), "+Drehmoment-Schraubwerkzeug belasten bis es auslöst");  // before any sample
  f.feed(11.99);
  EXPECT_TRUE(s.is_armed());
  EXPECT_EQ(s.v_torque.size(), 1u);
  EXPECT_EQ(s.instruction(), "+Drehmoment-Schraubwerkzeug belasten bis es auslöst");
}

TEST(MeasuringStepArming, RepeatAndRestartWaitForTheLoadToBeReleased) {
  // A repeated value (reset) and the fresh start after a repeat message
  // (restart) begin like a new step: a load still held is not their rise.
  peak_click_step s(40, 0.5, 4.0, true, 0.5, 0.9);
  feeder f(s, 0.001);
  click(f, 40, 0.2);  // too fast
  ASSERT_EQ(s.int_step, 4);
  f.feed_n(45, 3100);  // the operator keeps loading through the message
  EXPECT_EQ(s.int_step, 0);
  EXPECT_FALSE(s.is_armed());
  EXPECT_TRUE(s.v_torque.empty());
  f.feed(30);  // falling: still the old load, not a click
  EXPECT_EQ(s.int_step, 0);
  click(f, 41, 5.0);
  EXPECT_EQ(s.int_step, 2);
  EXPECT_DOUBLE_EQ(s.get_peak_torque(), 41);

  peak_meas_step p(20, 0.5, 0.1);
  feeder g(p, 0.001);
  g.ramp(0, 25, 0.5);
  g.feed_n(1, 600);
  ASSERT_TRUE(p.is_finished());
  g.feed(15);
  p.reset();
  g.feed(15);
  EXPECT_FALSE(p.is_armed());
  EXPECT_EQ(p.get_peak_torque(), 0);
}

// On the virtual clock a whole batch carries one time: a click whose rise
// arrives in the step's first batch has both times 0. Its rise time is
// evaluated once, and the step goes on to wait for the unloading.
TEST(PeakClickStep, RiseTimeIsEvaluatedOncePerTrigger) {
  peak_click_step s(20, 0, 10, false, 0.6, 0.5);
  virtual_clock clock;
  s.set_clock(&clock);
  for (double v : {0.0, 16.0, 18.0, 20.0, 9.0}) s.inout(v, false);  // one batch, time 0
  ASSERT_EQ(s.int_step, 2);
  s.inout(5, false);
  EXPECT_TRUE(s.rise_time_evaluated);
  EXPECT_EQ(s.torque_80_time, 0);
  EXPECT_EQ(s.first_peak_time, 0);
  EXPECT_EQ(s.rise_time, 0);
  for (int i = 0; i < 60; ++i) {
    clock.advance_us(10000);
    s.inout(0.5, false);
  }
  EXPECT_TRUE(s.is_finished());
  EXPECT_EQ(s.get_peak_torque(), 20);
}

// A push against the direction of the nominal value is never the measured
// value: a -50 Nm jolt before a +40 Nm click is stored as +40 Nm.
TEST(MeasuringStepDirection, PeakIsTakenInTheDirectionOfTheNominalValue) {
  struct row {
    double nominal, jolt, peak;
  } rows[] = {{40, -50, 40}, {-40, 50, -40}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.nominal);
    peak_click_step clicker(r.nominal, 0.5, 4.0, true, 0.6, 0.9);
    feeder fc(clicker, 0.001);
    fc.ramp(0, r.jolt, 0.2);
    fc.ramp(r.jolt, 0, 0.2);
    click(fc, r.peak, 5.0);
    fc.feed_n(0, 600);
    ASSERT_TRUE(clicker.is_finished());
    EXPECT_EQ(clicker.get_peak_torque(), r.peak);
    EXPECT_NEAR(clicker.get_rise_time(), 1.0, 0.002);

    peak_meas_step peak(r.nominal, 0.6, 0.1);
    feeder fp(peak, 0.001);
    fp.ramp(0, r.jolt, 0.2);
    fp.ramp(r.jolt, 0, 0.2);
    fp.ramp(0, r.peak, 1.0);
    fp.ramp(r.peak, 0, 0.2);
    fp.feed_n(0, 600);
    ASSERT_TRUE(peak.is_finished());
    EXPECT_EQ(peak.get_peak_torque(), r.peak);
    peak.release_samples();
    EXPECT_EQ(peak.get_peak_torque(), r.peak);
  }
}

// A rise time exactly at the shortest or the longest permitted one is inside
// the window (times on a quarter-second grid are exact binary fractions).
TEST(PeakClickStep, RiseTimeExactlyAtTheLimitsIsAccepted) {
  struct row {
    double rise;
    int state;
  } rows[] = {{0.5, 2}, {4.0, 2}, {0.25, 4}, {4.25, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rise);
    peak_click_step s(40, 0.5, 4.0, true, 0.5, 0.9);
    feeder f(s, 0.25);
    f.feed(0);
    f.feed(32);  // 80 % at 0.25 s
    const int steps = int(r.rise / 0.25);
    for (int i = 1; i < steps; ++i) f.feed(32 + 8.0 * i / steps * 0.99);
    f.feed(40);  // the click at 0.25 s + rise
    f.feed(30);  // the trigger
    f.feed(20);  // evaluation
    EXPECT_DOUBLE_EQ(s.get_rise_time(), r.rise);
    EXPECT_EQ(s.int_step, r.state);
  }
}
