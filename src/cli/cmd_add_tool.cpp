// wzk_cli add-tool: stores a new tool record through the controller, which
// checks it as the window's save does and refuses it in the same words.
#include "cli_text.h"
#include "command.h"
#include "station_options.h"

namespace cli {
namespace {

// CN_ leaves the literal untranslated; usage_text looks it up when the help is shown.
const char* SUMMARY = CN_("store a new tool record; prints its id");

// Help is answered before any required option is read, so "--help" works alone. All required
// options are read before the station is constructed, so a missing one throws before the database
// name is even handed over.
int run_add_tool(const std::vector<std::string>& argv) {
  const auto opts = join(tool_options(), {
                                             {"db", true, CN_("database file (default kalvimo.db)")},
                                             {"equipment", true, CN_("test equipment (inventory) number")},
                                             {"serial", true, CN_("serial number")},
                                             {"manufacturer", true, CN_("manufacturer")},
                                             {"model", true, CN_("model designation")},
                                             {"lever-length", true, CN_("lever length, m (default 0)")},
                                             {"resolution", true, CN_("scale resolution, Nm (0: the tool has no scale)")},
                                             {"attachments", true, CN_("attached parts, free text")},
                                         });
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("add-tool", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals[0]}));
  // Only what cannot be read is refused here; the values are the record check's.
  const tool_spec tool = read_tool(a);
  // Only the lever length has a default. The resolution must be given, so that a tool without a
  // scale is stated by an explicit 0 and not by a forgotten option. Both may arrive as an infinity
  // or NaN, which is left to the record check.
  const double lever = a.num_as_written("lever-length", 0);
  const double resolution = a.num_as_written("resolution");
  const std::string equipment = a.str("equipment"), serial = a.str("serial"), manufacturer = a.str("manufacturer"),
                    model = a.str("model");
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  const int id = station.new_test_object(equipment, serial, manufacturer, model, tool.type, tool.dir_of_rotation,
                                         lever, tool.min_torque, tool.max_torque, resolution, a.str("attachments", ""),
                                         tool.accuracy, tool.peak_trigger);
  // Reached only when new_test_object has returned, so a refusal by exception prints no id.
  out() << id << "\n";
  flush_out("tool " + std::to_string(id) + " was stored");
  return EXIT_OK;
}

// Constructing this object at start-up registers the command; SUMMARY is already set then, being
// initialised with a constant.
command_registration reg("add-tool", SUMMARY, run_add_tool);

}  // namespace
}  // namespace cli
