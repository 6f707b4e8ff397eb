// Processor time of the station's device intake during emulated streaming at
// 900 Hz, polled every 10 ms as the run cycle does, as a share of one core.
// The figure includes the emulated instrument's own work (it runs in the
// same process), so it is an upper bound for the station side.
// WZK_BENCH_DEVICE_SECONDS shortens the 60-second run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "wzk_device.h"
#include "wzk_usb_emulator.h"

namespace {

double process_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_device_streaming_cpu_share(benchmark::State& state) {
  const char* seconds_env = getenv("WZK_BENCH_DEVICE_SECONDS");
  const double seconds = seconds_env ? atof(seconds_env) : 60.0;

  char pattern[] = "/tmp/wzk_bench_device_XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const std::filesystem::path dir = pattern;
  {
    std::ofstream torque(dir / "torque.txt");
    for (int i = 0; i < 9000; ++i) torque << (i % 900) / 90.0 << "\t0\n";  // a 1 s saw tooth, 10 s long
    std::ofstream(dir / "wzk.prof") << "serial = C.1234\ntorque_file = torque.txt\n";
  }
  setenv("WZK_EMULATOR_PROFILE", (dir / "wzk.prof").c_str(), 1);
  wzk_emulator_reload();

  for (auto _ : state) {
    std::streambuf* saved = std::cout.rdbuf(nullptr);  // the device's trace lines
    {
      wzk_device device;
      device.start();
      long samples = 0;
      double sum = 0;
      const auto wall0 = std::chrono::steady_clock::now();
      const double cpu0 = process_cpu_seconds();
      auto next = wall0;
      while (std::chrono::steady_clock::now() - wall0 < std::chrono::duration<double>(seconds)) {
        for (double v : device.poll_measurement()) {
          sum += v;
          ++samples;
        }
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
      const double cpu = process_cpu_seconds() - cpu0;
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      benchmark::DoNotOptimize(sum);
      state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
      state.counters["samples_per_s"] = samples / wall;
      state.counters["wall_s"] = wall;
      state.counters["cpu_ms"] = cpu * 1000.0;
      device.stop();
    }
    std::cout.rdbuf(saved);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_device_streaming_cpu_share)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
