#include "station_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void refuse(const std::string& path, int error) {
  const char* format = translated_format(N_("Das Stationsverzeichnis %s kann nicht verwendet werden: %s"));
  const char* reason = std::strerror(error);
  const int size = std::snprintf(nullptr, 0, format, path.c_str(), reason);
  std::string message(size > 0 ? std::size_t(size) : 0, '\0');
  std::snprintf(message.data(), message.size() + 1, format, path.c_str(), reason);
  throw station_dir_error(message);
}

// Creates path and, with parents, every missing folder above it.
int make_folder(const std::string& path, bool parents) {
  if (parents) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string above = path.substr(0, slash);
      if (::mkdir(above.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
  }
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? 0 : errno;
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

std::string working_dir_path() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

}  // namespace

bool holds_station(const std::string& dir) {
  return exists(dir + "/kalvimo.db") || exists(dir + "/wzk_gui.conf") || is_folder(dir + "/logfiles");
}

std::string per_user_station_path() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and is to be ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/wzk-station";
  const std::string home = home_dir();
  if (home.empty())
    throw station_dir_error(
        _("Kein Stationsverzeichnis: weder XDG_DATA_HOME noch HOME ist gesetzt. Bitte --station VERZEICHNIS angeben."));
  return home + "/.local/share/wzk-station";
}

station_dir choose_station_dir(const std::string& named) {
  station_dir station;
  if (!named.empty()) {
    station.path = named;
  } else if (holds_station(".")) {
    station.path = working_dir_path();
    station.working_dir = true;
  } else {
    station.path = per_user_station_path();
    station.per_user = true;
  }
  return station;
}

void prepare_station_dir(const station_dir& station) {
  // A working directory that holds a station works as it always has: a run
  // creates logfiles/ when it needs it, and a certificate that cannot be
  // written there is reported after the run was stored.
  if (station.working_dir) return;
  const std::string& path = station.path;
  if (!is_folder(path)) {
    if (exists(path)) refuse(path, ENOTDIR);
    if (const int error = make_folder(path, station.per_user)) refuse(path, error);
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) refuse(path, errno);
  // A logfiles that exists but is no folder is left for the run to refuse
  // with the raw log's own path.
  const std::string logs = path + "/logfiles";
  if (::mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) refuse(logs, errno);
}

void enter_station_dir(const station_dir& station) {
  if (station.working_dir) return;
  if (::chdir(station.path.c_str()) != 0) refuse(station.path, errno);
}
