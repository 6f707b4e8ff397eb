// wzk_cli curves --run ID [--db FILE] [--out FILE.pdf] [--png DIR] [--force]:
// replays a stored run's raw torque log through the steps the run used and
// draws the torque curves of the run and of every measured value. Exit status
// 1 when the replayed values differ from the stored ones (an edited or cut
// log). A file that exists is replaced only with --force.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_text.h"
#include "command.h"
#include "curves.h"
#include "database_file.h"
#include "output_files.h"
#include "run_curves.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("draw the torque curves of a stored run from its raw torque log (PDF, optionally PNG)");

const std::vector<option_spec> curves_options = {
    {"db", true, CN_("database file holding the run (default kalvimo.db)")},
    {"run", true, CN_("id of the stored run")},
    {"out", true, CN_("PDF file to write (default run<ID>_curves.pdf)")},
    {"png", true, CN_("also write the charts as PNG files into this directory")},
    {"start-factor", true, CN_("start peak torque factor (default: the one the raw log names, else 0.6)")},
    {"stop-factor", true, CN_("stop peak torque factor (default: the one the raw log names, else 0.1)")},
    force_option(),
};

// Makes sure the PNG files can go to dir before anything is written: a
// missing directory is created (its parent must exist), an existing one must
// be a directory that takes a new file. Throws naming dir and the reason.
void prepare_png_directory(const std::string& dir) {
  const std::string refusal = "cannot write PNG files to " + dir + ": ";
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0755) != 0)
      throw std::runtime_error(refusal + "cannot create the directory: " + std::strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error(refusal + "not a directory");
  }
  // A trial file tells what permission bits cannot: a read-only filesystem,
  // quotas, a user (root) whom the bits do not bind.
  std::string trial = dir + "/.wzk_png_trial_XXXXXX";
  const int fd = mkstemp(trial.data());
  if (fd < 0) throw std::runtime_error(refusal + std::strerror(errno));
  close(fd);
  unlink(trial.c_str());
}

int run_curves_command(const std::vector<std::string>& argv) {
  args a(argv, curves_options);
  if (a.help_requested) {
    out() << usage_text("curves", SUMMARY, curves_options);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const int run_id = a.id("run");
  const std::string db_file = a.str("db", "kalvimo.db");
  const std::string pdf = a.str("out", "run" + std::to_string(run_id) + "_curves.pdf");
  if (pdf.empty()) throw usage_error("--out needs a file name");
  const std::string png_dir = a.str("png", "");
  if (a.has("png") && png_dir.empty()) throw usage_error("--png needs a directory");
  const double start_factor = a.num("start-factor", 0.6);
  const double stop_factor = a.num("stop-factor", 0.1);
  if (start_factor <= 0 || start_factor > 1) throw usage_error("--start-factor must lie in (0, 1]");
  if (stop_factor <= 0 || stop_factor >= 1) throw usage_error("--stop-factor must lie in (0, 1)");
  divert_diagnostics();

  measurement run;
  {
    station_database db(open_station_database_read_only(db_file));
    try {
      run.load_with_id(db.get(), run_id);
    } catch (const std::exception& e) {
      throw std::runtime_error("run " + std::to_string(run_id) + " in " + masked_database_setting(db_file) + ": " + e.what());
    }
  }
  const std::string resolved = raw_log_of(run);
  require_simulation_input(resolved);
  refuse_existing_outputs(a, {pdf});

  if (!png_dir.empty()) prepare_png_directory(png_dir);

  // The factors the run was measured with, as its raw log names them; a
  // factor given here is the user's choice and wins.
  peak_factors factors = replay_peak_factors(resolved, peak_factors{});
  if (a.has("start-factor")) factors.start = start_factor;
  if (a.has("stop-factor")) factors.stop = stop_factor;
  const curves::run_curves curves_of_run = replay_run_curves(run, resolved, factors.start, factors.stop);
  // Refused before the first file is written, so a refusal leaves nothing half done.
  if (!png_dir.empty()) refuse_existing_outputs(a, curves::png_file_names(curves_of_run, png_dir));

  const std::string pdf_error = curves::write_pdf(curves_of_run, pdf, output_policy(a));
  if (!pdf_error.empty()) throw std::runtime_error(pdf_error);
  out() << "curves: " << pdf << "\n";
  if (!png_dir.empty()) {
    const std::string png_error = curves::write_pngs(curves_of_run, png_dir, output_policy(a));
    if (!png_error.empty()) throw std::runtime_error(png_error);
    out() << "png: " << png_dir << " (" << curves_of_run.values.size() + 1 << " files)\n";
  }
  flush_out("curves of run " + std::to_string(run_id) + " written to " + pdf);
  if (!curves_of_run.mismatches.empty()) {
    std::cerr << "wzk_cli curves: the replayed raw torque log does not give the stored values of run " << run_id << ":\n";
    for (const std::string& line : curves_of_run.mismatches) std::cerr << "  " << line << "\n";
    return EXIT_OUT_OF_TOLERANCE;
  }
  return EXIT_OK;
}

command_registration reg("curves", SUMMARY, run_curves_command);

}  // namespace
}  // namespace cli
