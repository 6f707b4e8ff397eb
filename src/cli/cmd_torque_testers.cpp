// wzk_cli torque-testers [--db FILE]: lists the torque tester records (one
// per connected device and calibration), one per line, tab-separated.
#include "cli_text.h"
#include "command.h"
#include "queries.h"
#include "record_listing.h"

namespace cli {
namespace {

// Static initialisation puts the run function into the command table, where main looks it up by
// name. The function first answers --help or rejects stray arguments, so neither needs a database.
// It then loads the records into a vector and prints a header and a row for each.
const char* const summary = CN_("list the torque testers registered in the database, tab-separated");

const std::vector<option_spec> options = {listing::db_option};

int run_torque_testers(const std::vector<std::string>& argv) {
  args a(argv, options);
  if (listing::help_or_reject(a, "torque-testers", summary, options)) return EXIT_OK;
  // Comes before the database is opened, so that the record layer's messages do not mix with the
  // rows.
  divert_diagnostics();
  station_database db = listing::open_db(a);
  std::vector<torque_tester> found;
  list_torque_testers(db.get(), found);

  // These ten names stand in the order of the ten fields below; change both lists together.
  listing::print_row({"id", "serial_number", "manufacturer", "model", "calibration_date", "next_calibration_date",
                      "calibration_number", "max_torque", "resolution", "uncertainty_of_measurement"});
  for (const torque_tester& t : found)
    listing::print_row({listing::field(t.id), listing::field(t.serial_number), listing::field(t.manufacturer),
                        listing::field(t.model), listing::field(t.calibration_date),
                        listing::field(t.next_calibration_date), listing::field(t.calibration_number),
                        listing::field(t.max_torque), listing::field(t.resolution),
                        listing::field(t.uncertainty_of_measurement)});
  return EXIT_OK;
}

const command_registration registration("torque-testers", summary, run_torque_testers);

}  // namespace
}  // namespace cli
