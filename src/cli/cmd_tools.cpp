// wzk_cli tools [--db FILE] [--serial|--equipment|--manufacturer|--model
// PATTERN]: lists the active tool records, one per line, tab-separated.
#include "cli_text.h"
#include "command.h"
#include "queries.h"
#include "record_listing.h"

namespace cli {
namespace {

// Searches the tool records by one field and prints a header and a row for each match. The options
// are reduced to one field and one pattern before the database is opened. The search fills a
// vector completely before anything is printed, so a search that throws leaves no partial list.
const char* const summary = CN_("list active tools (one pattern with * and ?), tab-separated");

const std::vector<option_spec> options = {
    listing::db_option,
    {"serial", true, CN_("tools whose serial number matches (the default, with *)")},
    {"equipment", true, CN_("tools whose equipment number matches")},
    {"manufacturer", true, CN_("tools whose manufacturer matches")},
    {"model", true, CN_("tools whose model matches")},
};

int run_tools(const std::vector<std::string>& argv) {
  args a(argv, options);
  if (listing::help_or_reject(a, "tools", summary, options)) return EXIT_OK;

  const std::pair<const char*, test_object_search_field> fields[] = {
      {"serial", SERIAL}, {"equipment", EQUIPMENTNR}, {"manufacturer", MANUFACTURER}, {"model", MODEL}};
  // Without a pattern option these defaults stand, and the serial number is matched against "*".
  test_object_search_field field = SERIAL;
  std::string pattern = "*";
  // Each option found overwrites field and pattern, so the count is what reveals a second one; it
  // is refused after the loop.
  int given = 0;
  for (const auto& [name, f] : fields) {
    if (!a.has(name)) continue;
    ++given;
    field = f;
    pattern = a.str(name);
  }
  if (given > 1) throw usage_error(C_("give one of --serial, --equipment, --manufacturer, --model"));

  divert_diagnostics();
  station_database db = listing::open_db(a);
  std::vector<test_object> found;
  // The pattern's * and ? are converted by subst_wildcards before the search gets it.
  search_test_objects(db.get(), field, subst_wildcards(pattern), found);

  // These 14 names have to stay in the order of the 14 fields printed for each tool below; a new
  // column goes into both lists at the same place.
  listing::print_row({"id", "equipment_number", "serial_number", "manufacturer", "model", "type",
                      "dir_of_rotation", "lever_length", "min_torque", "max_torque", "resolution", "attachments",
                      "accuracy", "peak_trigger2_factor"});
  for (const test_object& t : found)
    listing::print_row({listing::field(t.id), listing::field(t.equipment_number), listing::field(t.serial_number),
                        listing::field(t.manufacturer), listing::field(t.model), listing::field(t.get_type_class()),
                        listing::field(t.dir_of_rotation), listing::field(t.lever_length),
                        listing::field(t.min_torque), listing::field(t.max_torque), listing::field(t.resolution),
                        listing::field(t.attachments), listing::field(t.accuracy),
                        listing::field(t.peak_trigger2_factor)});
  return EXIT_OK;
}

const command_registration registration("tools", summary, run_tools);

}  // namespace
}  // namespace cli
