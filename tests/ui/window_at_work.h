// The station's main window as a technician works with it: where its
// widgets are, and the steps of a run (a simulation input written by the
// simulated operator, the ambient values, Start, the result banner read
// from a screenshot), driven with xdotool.
#pragma once

#include <fstream>
#include <vector>

#include "gui_process.h"

// Colours of the result banner (FLTK's colour map).
inline const unsigned green = 0x00ff00, yellow = 0xffff00, red = 0xff0000, white = 0xffffff;

// Where the widgets are, in window coordinates (the middle of each).
struct point {
  int x, y;
};
const point temperature{715, 56}, humidity{715, 91}, quick{792, 52}, with_repeats{793, 107}, iso{793, 167},
    quick_nominal{1110, 52}, no_timing_repeat{1073, 141}, start_button{840, 210}, stop_button{1017, 210},
    confirm_button{1195, 210};
const point tool_id{197, 55}, tool_new{250, 55}, tool_save{340, 89}, tool_abort{233, 89}, tool_copy{317, 55},
    tool_edit{113, 55}, tool_delete{43, 55}, tool_search{369, 55}, equipment{283, 121}, serial{283, 150},
    manufacturer{283, 180}, model{283, 209}, type_choice{283, 241}, min_torque{333, 495}, max_torque{333, 524},
    resolution{333, 552}, lever_length{333, 467}, peak_detection{332, 581}, accuracy{315, 726},
    accuracy_from_standard{38, 712}, manufacturer_accuracy{38, 737};
const point person_id{556, 186}, person_new{616, 186}, person_save{698, 186}, person_abort{526, 186},
    person_search{728, 186}, person_name{641, 223}, person_supervisor{641, 258}, person_uncertainty{716, 293};
// A pixel of the result banner beside its label.
const point banner{800, 740};

struct window_at_work : gui_run {
  void click(point p, int repeat = 1) { gui_run::click(window, p.x, p.y, repeat); }
  void type_into(point p, const std::string& text) { gui_run::type_into(p.x, p.y, text); }
  // Replaces the text of an input, also by an empty one.
  void set_text(point p, const std::string& text) {
    click(p);
    key(window, "ctrl+a BackSpace");
    if (!text.empty()) type_text(text);
  }

  // A simulation input for a stored tool, written by the simulated operator.
  std::string simulate(const std::string& tool_options, const std::string& name) {
    const std::string file = station.path(name);
    const std::string command = std::string(WZK_CLI) + " simulate " + tool_options + " --out '" + file + "' 2>&1";
    EXPECT_EQ(shell(command), "") << command;
    return file;
  }

  // The simulated operator's run of `sim` for the emulated instrument to
  // play (it sends no confirmation flags): each confirmation is followed by
  // `pause_seconds` of an unloaded tool, in which the technician presses the
  // button. Returns the seconds of the stream at which each confirmation begins.
  std::vector<double> write_played_run(const std::string& sim, const std::string& played, double pause_seconds) {
    std::ifstream in(sim);
    std::ofstream out(played);
    std::vector<double> confirmation_starts;
    long records = 0;
    bool in_confirmation = false;
    for (std::string line; std::getline(in, line);) {
      const bool flag = line.size() > 2 && line.compare(line.size() - 2, 2, "\t1") == 0;
      if (flag && !in_confirmation) confirmation_starts.push_back(records / 900.0);
      if (!flag && in_confirmation)
        for (long i = 0; i < long(pause_seconds * 900); ++i, ++records) out << "0\t0\n";
      in_confirmation = flag;
      out << line.substr(0, line.find('\t')) << "\t0\n";
      ++records;
    }
    return confirmation_starts;
  }

  // The values stored with run 1 and what wzk_cli replay makes of the same
  // input, one "nominal,indicated" line each.
  std::string stored_values() {
    return shell("sqlite3 -csv '" + station.path("kalvimo.db") +
                 "' \"SELECT printf('%.6f',nominal_value), printf('%.6f',indicated_value) FROM measurement_item "
                 "WHERE measurement = 1 ORDER BY rowid\"");
  }
  std::string replayed_values(const std::string& options) {
    return shell(std::string(WZK_CLI) + " replay " + options +
                 " | tail -n +2 | awk -F, 'NF == 4 {printf \"%.6f,%.6f\\n\", $1, $2}'");
  }
  // A read that meets the window's commit waits for it, as a program would.
  std::string sql(const std::string& query) {
    return shell("sqlite3 -cmd '.timeout 5000' '" + station.path("kalvimo.db") + "' \"" + query + "\"");
  }

  // The ambient values, the procedure, Start.
  void start_run(point procedure, const std::string& temp = "20", const std::string& hum = "50") {
    type_into(temperature, temp);
    type_into(humidity, hum);
    click(procedure);
    click(start_button);
  }

  // Pixels of the instruction box (every second one) that are not its white
  // ground: 0 when it shows no text.
  static int instruction_ink(const png_pixels& p) {
    int inked = 0;
    for (int y = 245; y < 340; y += 2)
      for (int x = 790; x < 1250; x += 2) inked += p.at(x, y) != white;
    return inked;
  }

  // Screenshots until the banner shows one of the verdict colours; its colour.
  unsigned wait_for_banner(const std::string& name, double seconds) {
    unsigned colour = 0;
    wait_until(
        [&] {
          png_pixels p(screenshot(name, window));
          colour = p.ok() ? p.at(banner.x, banner.y) : 0;
          return colour == green || colour == yellow || colour == red;
        },
        seconds);
    return colour;
  }
};
