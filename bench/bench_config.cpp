// Reading the station's configuration at start-up: the station's own file,
// a file of the largest size taken, and files the reader refuses before the
// parser sees them (100 kB and 1 MB of NUL bytes, which the parser alone
// would take minutes over). Each refused file must take about as long as
// reading it once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_config.h"

namespace {

// A file in /tmp with the given content, removed with the object.
struct bench_file {
  std::string path;
  explicit bench_file(const std::string& content) {
    char name[] = "/tmp/wzk_bench_config_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = name;
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      throw std::runtime_error("cannot write " + path);
    close(fd);
  }
  ~bench_file() { std::remove(path.c_str()); }
};

std::string station_file() {
  return "database=\"kalvimo.db\"\nstart_peak_torque_factor=0.600000\nstop_peak_torque_factor=0.100000\n"
         "selected_test_person=1\nselected_test_object=2\n";
}

// Comment lines up to 64 KiB, the settings at the end.
std::string largest_file() {
  std::string text;
  const std::string settings = station_file();
  while (text.size() + 64 < 64 * 1024 - settings.size()) text += "# " + std::string(61, '-') + "\n";
  return text + settings;
}

void read_config(benchmark::State& state, const std::string& content, config_read expected) {
  const bench_file file(content);
  for (auto _ : state) {
    gui_config cfg;
    std::vector<std::string> warnings;
    if (read_station_config(file.path, cfg, warnings) != expected) state.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(cfg);
  }
}

void BM_station_file(benchmark::State& s) { read_config(s, station_file(), config_read::whole); }
void BM_largest_file_taken(benchmark::State& s) { read_config(s, largest_file(), config_read::whole); }
void BM_nul_bytes_100kB(benchmark::State& s) { read_config(s, std::string(100 * 1024, '\0'), config_read::refused); }
void BM_nul_bytes_1MB(benchmark::State& s) { read_config(s, std::string(1024 * 1024, '\0'), config_read::refused); }
void BM_nul_after_settings(benchmark::State& s) {
  read_config(s, station_file() + std::string(60 * 1024, '\0'), config_read::refused);
}

BENCHMARK(BM_station_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_largest_file_taken)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nul_bytes_100kB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nul_bytes_1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nul_after_settings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
