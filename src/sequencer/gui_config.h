// The station's configuration file "wzk_gui.conf" in libconfuse syntax: the
// window's five options, read at start-up and written back after a normal
// exit, and the identity of the calibration laboratory and its customer that
// the Digital Calibration Certificate names, read by both programs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dcc.h"

struct gui_config {
  std::string database = "kalvimo.db";
  double start_peak_torque_factor = 0.6;
  double stop_peak_torque_factor = 0.1;
  long initial_test_person_id = 1;
  long initial_test_object_id = 1;
  // Seconds a database server's answer is waited for before the connection
  // is given up (database_timeout; written only when not the default).
  double database_timeout = 10;
  // laboratory_name, laboratory_email, laboratory_city, laboratory_country,
  // and the same four with customer_; empty when not configured.
  dcc_contact laboratory;
  dcc_contact customer;

  dcc_parties parties() const { return {laboratory, customer}; }
};

// The line of the file each option was last set on; an option the file
// does not set has none.
using config_key_lines = std::map<std::string, int>;

// How much of the configuration file was taken.
enum class config_read {
  whole,
  partly,   // the parser stopped at a fault, or the file is missing or unreadable
  refused,  // not handed to the parser at all (see read_gui_config)
};

// Reads the options from the file into cfg. A missing file, junk, a wrong
// type or an unknown option is not reported: the defaults, and the values
// read before the fault, stay in force. Numbers are read with a decimal
// point whatever the process locale. Returns whether the whole file was read;
// when not, fault (if given) says why (the parser's message with the line).
// A file that is no regular file, is larger than 64 KiB or holds a NUL byte
// is refused before the parser sees it: no station writes such a file, and
// libconfuse would take minutes over a large one of NUL bytes; fault then
// names the file (with the line of the first NUL) and why. The file is read
// once.
bool read_gui_config(const std::string& path, gui_config& cfg, std::string* fault = nullptr);

// Keeps the numeric options in the ranges a station can work with: the
// peak factors in (0, 1], database_timeout in 0.1 to 3600 s, the selected
// ids in 0 (none) to 2147483647. A value outside its range (or not a
// number) is replaced by its default, so that a slip in the file never
// measures with a threshold above the nominal value or at zero. Returns one
// warning per such option, naming the file with the option's line (from
// lines), the option and the value.
std::vector<std::string> settle_numeric_options(gui_config& cfg, const std::string& path,
                                                const config_key_lines& lines = {});

// The configuration both programs measure with: read_gui_config, then
// settle_numeric_options with its warnings appended to warnings; a refused
// file is warned of too, and the defaults used. The database answer limit
// is put in force (set_server_answer_limit) for every connection opened
// afterwards. A caller that writes the file back leaves a refused one as
// it is: it is not the station's own.
config_read read_station_config(const std::string& path, gui_config& cfg, std::vector<std::string>& warnings,
                                std::string* fault = nullptr);

// Writes the options back in libconfuse's output form, numbers with a
// decimal point whatever the process locale, keeping what the user wrote:
// a changed value replaces the line that set it (a comment after it kept),
// an option the file lacks is appended, and comments, blank lines, unknown
// options and unchanged values stay as they are, in their order. A missing
// (or unreadable) file is written with the options alone. The new content
// goes to PATH.new, which is renamed over the file only once complete, so
// no half-written configuration ever stands at the name. Returns false
// when it could not be written.
bool write_gui_config(const std::string& path, const gui_config& cfg);

// The database the station in the working directory stores its runs in:
// the `database` of its wzk_gui.conf, kalvimo.db without one.
std::string station_database_setting(const std::string& config_path = "wzk_gui.conf");

// The "name: value" echo lines of the options in force.
void print_gui_config(const gui_config& cfg);
