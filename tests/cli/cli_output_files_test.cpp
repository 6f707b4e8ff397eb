// Files named on wzk_cli's command line: a command never replaces a file that
// exists unless it is given --force; refused, it exits with status 2, names
// the path and leaves the file byte for byte as it was.
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixture.h"

namespace {

const char* const precious = "precious bytes\nthat must stay\n";

struct output_case {
  const char* name;
  const char* command;  // wzk_cli arguments, without --force
  const char* taken;    // the file that exists beforehand
  const char* written_starts_with;  // what the file written with --force begins with
};

const output_case cases[] = {
    {"report_out_over_pdf", "report --run 1 --out taken.pdf", "taken.pdf", "%PDF-"},
    {"report_default_name", "report --run 1", "run1.pdf", "%PDF-"},
    {"report_dcc", "report --run 1 --dcc taken.xml", "taken.xml", "<?xml"},
    {"report_dcc_and_pdf", "report --run 1 --dcc new.xml --out taken.pdf", "taken.pdf", "%PDF-"},
    {"curves_out", "curves --run 1 --out taken.pdf", "taken.pdf", "%PDF-"},
    {"curves_default_name", "curves --run 1", "run1_curves.pdf", "%PDF-"},
    {"curves_png", "curves --run 1 --out c.pdf --png png", "png/value_03.png", "\x89PNG"},
    {"simulate_out", "simulate --type IA --direction cw --min 10 --max 100 --out taken.sim", "taken.sim", "0\t"},
    {"simulate_expect", "simulate --type IA --direction cw --min 10 --max 100 --out new.sim --expect taken.csv",
     "taken.csv", "nominal_value,"},
    {"pictures", "pictures --out pics", "pics/sheet.png", "\x89PNG"},
};

class output_files : public cli_fixture, public ::testing::WithParamInterface<output_case> {
protected:
  void SetUp() override {
    cli_fixture::SetUp();
    make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-1 --serial S-1 "
                  "--manufacturer Demo --model M"});
    ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out run.sim").status, 0);
    ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim "
                      "run.sim --no-open")
                  .status,
              0);
    scratch->write("wzk_gui.conf",
                   "laboratory_name = \"Labor\"\nlaboratory_email = \"lab@example.com\"\nlaboratory_city = \"Köln\"\n"
                   "laboratory_country = \"DE\"\n");
    mkdir((dir + "/png").c_str(), 0755);
    mkdir((dir + "/pics").c_str(), 0755);
  }
  // The files in the working directory and its two output folders.
  std::string listing() { return sh("ls -a . png pics").out; }
};

}  // namespace

TEST_P(output_files, AnExistingFileIsRefusedByNameAndKeptUnlessForced) {
  const output_case& c = GetParam();
  scratch->write(c.taken, precious);
  const std::string before = listing();

  const program_result refused = wzk_cli(c.command);
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find(std::string(c.taken) + " exists"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(read(dir + "/" + c.taken), precious);
  EXPECT_EQ(listing(), before) << "a refused command created or removed a file";

  const program_result forced = wzk_cli(std::string(c.command) + " --force");
  EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
  const std::string written = read(dir + "/" + c.taken);
  EXPECT_EQ(written.rfind(c.written_starts_with, 0), 0u) << written.substr(0, 40);
  EXPECT_EQ(sh("ls -a . png pics | grep -c '\\.part'").out, "0\n");
}

INSTANTIATE_TEST_SUITE_P(commands, output_files, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The headline slip: the station's database named as the certificate.
TEST_F(cli_fixture, TheDatabaseIsNeverTakenForACertificate) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-1 --serial S-1 "
                "--manufacturer Demo --model M"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out run.sim").status, 0);
  ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim "
                    "--no-open")
                .status,
            0);
  const std::string database = read(dir + "/kalvimo.db");
  for (const char* command : {"report --run 3 --out kalvimo.db", "report --run 1 --out kalvimo.db",
                              "curves --run 1 --out kalvimo.db", "simulate --type IA --min 10 --max 100 --out kalvimo.db"}) {
    SCOPED_TRACE(command);
    const program_result r = wzk_cli(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("certificate: kalvimo.db"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kalvimo.db"), std::string::npos) << r.err;
    EXPECT_EQ(read(dir + "/kalvimo.db"), database);
  }
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "1\n");
}

// A link at the name is a file that exists: refused without --force, the file
// it leads to kept; with --force the file it leads to is replaced and the link stays.
TEST_F(cli_fixture, ALinkAtTheNameIsRefusedAndFollowedOnlyWhenForced) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-1 --serial S-1 "
                "--manufacturer Demo --model M"});
  scratch->write("real.sim", precious);
  ASSERT_EQ(symlink("real.sim", (dir + "/link.sim").c_str()), 0);
  const std::string command = "simulate --type IA --direction cw --min 10 --max 100 --out link.sim";
  program_result r = wzk_cli(command);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("link.sim exists"), std::string::npos) << r.err;
  EXPECT_EQ(read(dir + "/real.sim"), precious);

  r = wzk_cli(command + " --force");
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/link.sim").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read(dir + "/real.sim").rfind("0\t", 0), 0u);
}

// Every command that writes a named file offers --force in its usage text.
TEST_F(cli_fixture, ForceIsInTheUsageOfEveryCommandThatWritesAFile) {
  for (const char* command : {"report", "curves", "simulate", "pictures"}) {
    SCOPED_TRACE(command);
    const program_result r = wzk_cli(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  --force "), std::string::npos) << r.out;
  }
}
