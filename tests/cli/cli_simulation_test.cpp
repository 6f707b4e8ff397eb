// wzk_cli simulate and replay against each other, and the runs that could
// never end: values that are never accepted, tools set to 0 Nm, retired tools.
#include <charconv>
#include <random>
#include <sstream>

#include "cli_fixture.h"

namespace {

const char* const type_codes[] = {"IA", "IB", "IC", "ID", "IE", "IIA", "IIB", "IIC", "IID", "IIE", "IIF", "IIG"};
const char* const directions[] = {"both", "cw", "ccw"};
const char* const procedures[] = {"quick", "iso6789", "iso6789-repeats"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// Shortest text that reads back as the same double.
std::string number(double v) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v + 0.0);  // + 0.0: no "-0"
  return std::string(buf, result.ptr);
}

// A comma-separated list of n values drawn by draw.
template <class Draw>
std::string list_of(int n, Draw draw) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + number(draw());
  return s;
}

}  // namespace

// Fifty runs from a fixed seed: every type, every direction and every
// procedure, with noise, slowly released preloads, deviations and rise times
// that are sometimes rejected and measured again. Replaying each input gives back exactly the
// values the simulated operator made: the same nominal values and peaks, the
// rise times it chose (on the 10 ms grid of the virtual clock), the same
// judgement, and every step done.
TEST_F(cli_fixture, ReplayGivesBackWhatTheSimulatedOperatorDid) {
  std::mt19937 rng(20260115);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  // Whole hundredths of a second: the virtual clock times 9 samples per 10 ms.
  auto hundredths = [&](double lo, double hi) { return std::round(uniform(lo, hi) * 100) / 100; };

  for (int i = 0; i < 50; ++i) {
    // Each type meets every direction and every procedure.
    const std::string type = type_codes[i % 12];
    const std::string direction = directions[(i / 12) % 3];
    const std::string procedure = procedures[(i + i / 12) % 3];
    const bool fixed = type == "IIB" || type == "IIE";
    const bool set_value = type == "IIC" || type == "IIF";
    const bool click = type.rfind("II", 0) == 0;

    const double max = std::round(uniform(2, 400) * 10) / 10;
    const double min = fixed ? max : std::round(uniform(set_value ? 0.1 : 0, 0.9) * max * 10) / 10;
    std::string tool = "--type " + type + " --direction " + direction + " --min " + number(min) + " --max " +
                       number(max);
    if (chance(0.3)) tool += " --accuracy 0.05";
    if (click && chance(0.5)) tool += " --peak-trigger " + number(hundredths(0.3, 0.9));
    std::string proc = "--procedure " + procedure;
    if (procedure == "quick") {
      const double sign = direction == "ccw" ? -1 : 1;
      const double nominal = set_value ? min : std::round(uniform(0.2, 1) * max * 10) / 10;
      proc += " --nominal " + number(sign * nominal);
    }
    const double start_factors[] = {0.4, 0.6, 0.9};
    proc += " --start-factor " + number(start_factors[rng() % 3]);
    proc += std::string(" --timing-repeat ") + (chance(0.5) ? "yes" : "no");

    // Within every tolerance (below 3.5 %), now and then one far outside,
    // never as the last value, which repeats.
    const std::string deviations = list_of(6, [&] { return chance(0.1) ? 0.1 : hundredths(-0.035, 0.035); }) + "," +
                                   number(hundredths(-0.03, 0.03));
    // Inside the window of 0.5 to 4 s (and the quick check's 10 s), now and
    // then too fast or too slow, never as the last value.
    const std::string rises =
        list_of(6, [&] { return chance(0.1) ? 0.2 : chance(0.1) ? 4.5 : hundredths(0.6, 3.9); }) + ",1.5";
    const std::string noise = number(chance(0.5) ? std::round(max * 0.001 * 1e4) / 1e4 : 0);
    const std::string seed = std::to_string(rng() % 100000);
    // A slow release leaves the first measuring step above its start threshold.
    const std::string release = chance(0.5) ? "3" : "0.6";

    const std::string options = tool + " " + proc;
    SCOPED_TRACE("run " + std::to_string(i) + ": " + options + " --deviation " + deviations + " --rise-time " + rises +
                 " --noise " + noise + " --seed " + seed + " --release-time " + release);
    const program_result sim = wzk_cli("simulate " + options + " --deviation " + deviations + " --rise-time " + rises +
                                       " --noise " + noise + " --seed " + seed + " --release-time " + release +
                                       " --out run.sim --expect made.csv --force");  // the previous run's files
    ASSERT_EQ(sim.status, 0) << sim.err;
    const program_result replay = wzk_cli("replay " + options + " --sim run.sim");
    ASSERT_EQ(replay.status, 0) << replay.err << replay.out;

    const std::vector<std::string> made = lines_of(read(dir + "/made.csv"));
    const std::vector<std::string> got = lines_of(replay.out);
    ASSERT_GE(made.size(), 3u);
    ASSERT_EQ(got.size(), made.size()) << replay.out;
    EXPECT_EQ(got.front(), made.front());
    EXPECT_EQ(got.back(), made.back());  // steps=n/n
    for (std::size_t k = 1; k + 1 < made.size(); ++k) {
      const auto m = fields_of(made[k]);
      const auto g = fields_of(got[k]);
      ASSERT_EQ(m.size(), 4u);
      ASSERT_EQ(g.size(), 4u) << got[k];
      EXPECT_EQ(g[0], m[0]) << "nominal value of value " << k;
      EXPECT_EQ(g[1], m[1]) << "peak of value " << k;
      EXPECT_NEAR(std::stod(g[2]), std::stod(m[2]), 1e-9) << "rise time of value " << k;
      EXPECT_EQ(g[3], m[3]) << "judgement of value " << k;
    }
  }
}

// A value the sequencer rejects every time would make the simulated operator
// measure again forever: simulate stops, names the value and leaves no file.
TEST_F(cli_fixture, SimulateRefusesValuesThatAreNeverAccepted) {
  const std::string wrench = "--type IIA --direction cw --min 10 --max 50 ";
  struct row {
    std::string arguments;
    int status;
    const char* named;
  } rows[] = {
      {wrench + "--rise-time 20", 2, "the rise time 20 s lies outside the 0.5 s to 4 s"},
      {wrench + "--rise-time 1e-300", 2, "the rise time 1e-300 s"},
      {wrench + "--procedure quick --nominal 30 --rise-time 10.5", 2, "the rise time 10.5 s"},
      {"--type IB --direction cw --min 10 --max 50 --procedure iso6789-repeats --deviation 0.999", 2,
       "the deviation 0.999 lies outside the permissible deviation of 4 %"},
      {wrench + "--start-factor 1 --deviation -0.1", 2, "the deviation -0.1 gives a load of 9 Nm"},
      {wrench + "--rise-time 20,1", 0, ""},
      {wrench + "--rise-time 1e-300 --timing-repeat no", 0, ""},
      {"--type IB --direction cw --min 10 --max 50 --procedure iso6789-repeats --deviation 0.999,0", 0, ""},
      {"--type IB --direction cw --min 10 --max 50 --procedure iso6789 --deviation 0.999", 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.arguments);
    sh("rm -f run.sim");
    const program_result p = wzk_cli("simulate " + r.arguments + " --out run.sim");
    EXPECT_EQ(p.status, r.status) << p.err;
    EXPECT_NE(p.err.find(r.named), std::string::npos) << p.err;
    EXPECT_EQ(sh("test -e run.sim").status == 0, r.status == 0);
  }
}

// An adjustable tool without scale is measured at its set value, its lower
// limit: 0 Nm is refused everywhere, and a quick check at 0 is made there.
TEST_F(cli_fixture, ToolsMeasuredAtTheirSetValue) {
  for (const char* type : {"IIC", "IIF"}) {
    const std::string tool = std::string("--type ") + type + " --direction cw --min 0 --max 20";
    for (const std::string& command : {"plan " + tool, "simulate " + tool + " --out x.sim",
                                      "replay " + tool + " --sim /dev/null"}) {
      SCOPED_TRACE(command);
      const program_result r = wzk_cli(command);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(std::string("--min is the set value of a ") + type + " tool"), std::string::npos) << r.err;
    }
  }
  make_station({"--type IIC --direction cw --min 12 --max 60 --resolution 0.1 --equipment E --serial S "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IIC --direction cw --min 12 --max 60 --procedure quick --nominal 12 "
                    "--deviation 0.01 --out q.sim")
                .status,
            0);
  program_result r = wzk_cli("calibrate --tool 1 --operator 1 --procedure quick --nominal 0 --temperature 21 "
                             "--humidity 40 --sim q.sim --no-open");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT count(*), min(nominal_value), max(nominal_value) FROM measurement_item;"), "5|12.0|12.0\n");

  sql("UPDATE test_object SET min_torque = 0 WHERE id = 1;");  // as another program could store it
  for (const char* procedure : {"quick --nominal 0", "iso6789"}) {
    SCOPED_TRACE(procedure);
    r = wzk_cli(std::string("calibrate --tool 1 --operator 1 --procedure ") + procedure +
                " --temperature 21 --humidity 40 --sim q.sim --no-open");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the set value (lower limit) of the IIC tool 1 must be greater than 0 Nm"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "1\n");
}

TEST_F(cli_fixture, RetiredToolIsNotCalibrated) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment E --serial S "
                "--manufacturer M --model X",
                "--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment F --serial T "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50 --out q.sim")
                .status,
            0);
  ASSERT_EQ(wzk_cli("retire-tool 1").status, 0);
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      // The start checks take the tool from the database and name it.
      {"calibrate --tool 1 --operator 1 --procedure quick --nominal 50 --temperature 21 --humidity 40 --sim q.sim "
       "--no-open",
       "start refused: Das Drehmoment-Schraubwerkzeug 1 ist nicht mehr aktiv (gelöscht oder editiert) und kann nicht "
       "kalibriert werden."},
      {"replay --db kalvimo.db --tool 1 --procedure quick --nominal 50 --sim q.sim",
       "the tool 1 is retired and cannot be calibrated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const program_result r = wzk_cli(c.command);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
  // Refused before a raw log was opened: only the program log is there.
  EXPECT_EQ(sh("ls logfiles").out, "wzk_cli.log\n");
}
