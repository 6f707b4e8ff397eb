// Replaying a two-direction ISO 6789 run of a type I tool (about 107 s of
// input at 900 records per second) on the virtual clock, 10 ms per cycle.
// Reports the speed-up over real time, the processing time per cycle, and
// the largest number of samples a step holds (memory follows one step).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "run_driver.h"
#include "simulated_operator.h"
#include "wzk.h"

namespace {

struct quiet {
  std::streambuf* old = std::cout.rdbuf();
  std::ostringstream sink;
  quiet() { std::cout.rdbuf(sink.rdbuf()); }
  ~quiet() { std::cout.rdbuf(old); }
};

std::unique_ptr<wzk> make_station(const virtual_clock& clock) {
  auto s = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ":memory:", 0.6, 0.1, nullptr,
                                 clock);
  torque_tester tt;
  tt.save(s->get_db());
  s->new_test_object("E", "S", "M", "X", "IA", 0, 0.3, 10, 100, 0.1, "", 0, 0);
  s->load_torque_tester();
  return s;
}

const std::string& input_file() {
  static std::string path;
  if (path.empty()) {
    quiet q;
    virtual_clock clock;
    auto s = make_station(clock);
    s->clear_steps();
    s->add_ISO6789_steps(true);
    char name[] = "/tmp/wzk_bench_replay_XXXXXX";
    close(mkstemp(name));
    path = name;
    std::ofstream out(path);
    simulation_settings settings;
    settings.deviations = {0.01, -0.02, 0.005};
    settings.noise = 0.05;
    simulated_operator(out, settings).perform(s->get_steps());
  }
  return path;
}

// Samples all steps of the plan still hold (finished steps release theirs).
std::size_t held_samples(const wzk& s) {
  std::size_t n = 0;
  for (step* st : s.get_steps()) n += st->v_torque.capacity();
  return n;
}

void BM_ReplayTypeOneBothDirections(benchmark::State& state) {
  const std::string& path = input_file();
  long cycles = 0;
  std::size_t largest_step = 0;
  for (auto _ : state) {
    quiet q;
    virtual_clock clock;
    auto s = make_station(clock);
    s->connect_measurement_input(path);
    s->start_sequencer_ISO6789(20, 50, true, false);
    long n = 0;
    run_driver_hooks count_cycles;
    count_cycles.after_cycle = [&n] { ++n; };
    drive_run(*s, &clock, drive_until::measured, count_cycles);
    if (s->get_current_step() != s->get_steps().size()) state.SkipWithError("the replay did not complete");
    state.PauseTiming();
    largest_step = held_samples(*s);
    state.ResumeTiming();
    cycles = n;
  }
  const double input_seconds = cycles * 0.01;
  state.counters["input_s"] = input_seconds;
  state.counters["cycles"] = double(cycles);
  state.counters["speedup_vs_realtime"] =
      benchmark::Counter(input_seconds * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["us_per_cycle"] =
      benchmark::Counter(double(cycles) * state.iterations() / 1e6, benchmark::Counter::kIsRate |
                                                                        benchmark::Counter::kInvert);
  state.counters["samples_held_at_end"] = double(largest_step);
}
BENCHMARK(BM_ReplayTypeOneBothDirections)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
