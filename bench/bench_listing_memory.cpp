// Peak memory of wzk_cli runs, due and copy-database over a lab's history
// of N runs (default 100 000, 30 values each: 3 million values), on an
// SQLite file and on a PostgreSQL server of its own (started from the
// installed packages in a scratch directory, as the tests start theirs).
// copy-database copies each into an empty database of the same kind.
// Prints each command's peak resident set size on both and the ratio
// PostgreSQL / SQLite; the target is 1.5 or less for each command. Beside
// them, what the history adds to the same command over an empty station
// database: the part that would grow with the history.
// Usage: bench_listing_memory [RUNS]
// WZK_BENCH_CLI names another wzk_cli to measure (an older build, say).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "database_file.h"
#include "lab_history.h"
#include "program_log.h"
#include "scratch_pg_server.h"
#include "spawn_in.h"

namespace fs = std::filesystem;

namespace {

struct process_figures {
  long peak_kib = 0;
  double seconds = 0;
};

// A process's peak resident set size counts the memory of the process that
// started it, as it was when it started it: a program started from this
// benchmark, which has generated a history and loaded libpq, would count
// that too. So this program starts itself anew as a small process
// ("--peak-of COMMAND..."), which starts the command, waits for it and
// writes its peak (KiB) and wait status to the file "peak".
const char* const peak_option = "--peak-of";

int report_peak_of(const std::vector<std::string>& args) {
  const pid_t pid = bench::spawn_in(fs::current_path(), args);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  std::FILE* out = std::fopen("peak", "w");
  if (!out) return 1;
  std::fprintf(out, "%ld %d\n", usage.ru_maxrss, status);
  return std::fclose(out) == 0 ? 0 : 1;
}

// Runs the program in dir (its output in dir/stdout and dir/stderr) and
// returns its peak resident set size; throws when it does not succeed.
process_figures measure(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> helper = {fs::read_symlink("/proc/self/exe").string(), peak_option};
  helper.insert(helper.end(), args.begin(), args.end());
  fs::remove(dir / "peak");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = bench::spawn_in(dir, helper);
  int helper_status = 0;
  waitpid(pid, &helper_status, 0);
  const double seconds = seconds_since(start);
  long peak_kib = 0;
  int status = -1;
  if (std::FILE* in = std::fopen((dir / "peak").c_str(), "r")) {
    if (std::fscanf(in, "%ld %d", &peak_kib, &status) != 2) status = -1;
    std::fclose(in);
  }
  if (!WIFEXITED(helper_status) || WEXITSTATUS(helper_status) != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[1] + " failed with status " + std::to_string(status) + ": " +
                             bench::file_text((dir / "stderr").string()));
  return {peak_kib, seconds};
}

double mib(long kib) { return kib / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == peak_option) return report_peak_of({argv + 2, argv + argc});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* other_cli = std::getenv("WZK_BENCH_CLI");
  const std::string cli = other_cli && *other_cli ? other_cli : WZK_CLI;
  program_log::send_to(std::fopen("/dev/null", "w"));  // the records' trace lines
  std::string templ = (fs::temp_directory_path() / "wzk_bench_memory_XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = templ;
  fs::create_directory(dir / "logfiles");  // the program log, as a station has it
  int result = 0;
  try {
    bench::scratch_pg_server server(dir.string() + "_pg");
    server.create_database("lab");
    server.create_database("lab_copy");
    const std::string lab_file = (dir / "kalvimo.db").string(), lab = server.setting("lab");

    auto start = std::chrono::steady_clock::now();
    generate_lab_history(lab_file, runs, 500, true);
    std::printf("history of %d runs, %d values, in an SQLite file     %6.1f s\n", runs, runs * 30,
                seconds_since(start));
    const process_figures onto_server = measure(dir, {cli, "copy-database", "--from", lab_file, "--to", lab});
    std::printf("copy-database to the server                          %6.1f s  peak %6.1f MiB\n",
                onto_server.seconds, mib(onto_server.peak_kib));
    server.analyze("lab");

    // The same commands over an empty station database of each kind tell
    // apart what a command holds for the history from what the program
    // and the client library it loads cost before the first row.
    const std::string empty_file = (dir / "empty.db").string(), empty = server.setting("empty");
    server.create_database("empty");
    server.create_database("empty_copy");
    close_station_database(open_station_database(empty_file));
    close_station_database(open_station_database(empty));

    struct command {
      const char* name;
      std::vector<std::string> args;  // before the databases
      const char* from;               // the option that names the database read
      const char* to;                 // "" or the option that names the one written
    };
    const std::vector<command> commands = {
        {"runs", {cli, "runs"}, "--db", ""},
        {"due", {cli, "due"}, "--db", ""},
        {"copy-database", {cli, "copy-database"}, "--from", "--to"},
    };
    int copies = 0;
    // The command over `database`, writing a new database of the same kind where it writes one.
    const auto run = [&](const command& c, const std::string& database, bool on_server, const std::string& target) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {c.from, database});
      if (*c.to) args.insert(args.end(), {c.to, on_server ? server.setting(target)
                                                           : (dir / ("copy" + std::to_string(++copies) + ".db")).string()});
      return measure(dir, args);
    };
    std::printf("\npeak resident set size of wzk_cli (%s)\n", cli.c_str());
    std::printf("%-14s %10s %10s %7s   %-22s %7s   %8s %8s\n", "", "SQLite", "server", "", "over an empty database",
                "", "SQLite", "server");
    std::printf("%-14s %10s %10s %7s   %10s %10s %7s   %8s %8s\n", "command", "MiB", "MiB", "ratio", "SQLite MiB",
                "server MiB", "ratio", "s", "s");
    for (const command& c : commands) {
      const process_figures file = run(c, lab_file, false, "");
      const process_figures pg = run(c, lab, true, "lab_copy");
      const process_figures empty_on_file = run(c, empty_file, false, "");
      const process_figures empty_on_server = run(c, empty, true, "empty_copy");
      const double ratio = static_cast<double>(pg.peak_kib) / static_cast<double>(file.peak_kib);
      const long file_growth = file.peak_kib - empty_on_file.peak_kib, pg_growth = pg.peak_kib - empty_on_server.peak_kib;
      std::printf("%-14s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f   %8.2f %8.2f%s\n", c.name, mib(file.peak_kib),
                  mib(pg.peak_kib), ratio, mib(file_growth), mib(pg_growth),
                  file_growth > 0 ? static_cast<double>(pg_growth) / static_cast<double>(file_growth) : 0.0,
                  file.seconds, pg.seconds, ratio <= 1.5 ? "" : "  (over the target of 1.5)");
      std::fflush(stdout);
    }
    std::printf("target: the server's peak at most 1.5 times the file's for each command\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_listing_memory: %s\n", e.what());
    result = 1;
  }
  fs::remove_all(dir);
  return result;
}
