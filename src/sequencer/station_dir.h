// The station directory: the folder that holds the database, wzk_gui.conf,
// logfiles/ (raw torque logs and program logs), po/ and the certificates.
// Both programs run in it. A working directory that already holds a
// station is used as it is; otherwise each user has a station of their own
// under $XDG_DATA_HOME/wzk-station, created on first start.
#pragma once

#include <stdexcept>
#include <string>

struct station_dir {
  std::string path;          // as named, or absolute
  bool working_dir = false;  // the working directory itself: no change of directory
  bool per_user = false;     // the per-user station: created with its parent folders
};

// Why a station directory cannot be used, naming its path and the reason.
struct station_dir_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether dir holds a station: the database kalvimo.db, the window's
// configuration wzk_gui.conf or the folder logfiles/.
bool holds_station(const std::string& dir);

// $XDG_DATA_HOME/wzk-station, with ~/.local/share for an unset, empty or
// relative XDG_DATA_HOME and the password database's home for an unset HOME.
std::string per_user_station_path();

// The station to use: the one named (--station DIR) when given, else the
// working directory when it holds a station, else the per-user station.
station_dir choose_station_dir(const std::string& named);

// Makes a named or per-user station usable: creates a missing one (a named
// station only as its last folder, so a mistyped parent is not created),
// checks that it is a folder the user may write, and creates a missing
// logfiles/ in it. Throws station_dir_error before anything is measured or
// stored. A working directory that holds a station is left as it is.
void prepare_station_dir(const station_dir& station);

// Makes the prepared station the working directory.
void enter_station_dir(const station_dir& station);
