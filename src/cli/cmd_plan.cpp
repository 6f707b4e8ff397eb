// wzk_cli plan: the step plan of a procedure for a tool.
#include "cli_text.h"
#include "command.h"
#include "simulated_operator.h"
#include "station_options.h"

namespace cli {
namespace {

// Turns the tool and procedure options into a scratch station, has build_plan fill in its steps
// and prints them without starting the sequencer. The steps are read only after build_plan, and
// the same list then gives the size of the measurement table for the closing line.
const char* SUMMARY = CN_("print the step plan of a procedure for a tool and the measurement table layout");

int run_plan(const std::vector<std::string>& argv) {
  const auto opts = join(tool_options(), procedure_options());
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("plan", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals[0]}));
  const tool_spec tool = parse_tool(a);
  const procedure_spec proc = parse_procedure(a);
  divert_diagnostics();

  auto station = make_scratch_station(tool, proc, nullptr, default_clock());
  build_plan(*station, proc);
  const auto& steps = station->get_steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    step* s = steps[i];
    const std::optional<double> nominal = s->nominal_value();
    // Numbers start at 1. A step without a nominal value keeps its second tab and leaves the third
    // column empty.
    out() << i + 1 << '\t' << s->description() << '\t' << (nominal ? simulated_operator::shortest(*nominal) : "")
          << '\n';
  }
  const table_layout layout = lay_out_measurement_table(steps, nullptr);
  out() << "rows=" << layout.rows << " cols=" << layout.cols << '\n';
  return EXIT_OK;
}

command_registration reg("plan", SUMMARY, run_plan);

}  // namespace
}  // namespace cli
