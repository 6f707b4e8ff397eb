/*
 * Picks the folder for gettext by trying the station's own folder, then one relative to the
 * running program, then the configured one. An empty path from the resolving helper means not
 * found and leads to the next choice.
 */
#include "catalogue.h"

#include <libintl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n.h"
#include "wzk_build_info.h"

namespace {

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath gives null for a path that does not exist, which becomes the empty string.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string installed_catalogue_dir() {
  const std::string program = real_path("/proc/self/exe");
  const std::size_t slash = program.rfind('/');
  // An unresolved program path is empty and has no slash, so it ends here too.
  if (slash == std::string::npos) return WZK_INSTALLED_LOCALEDIR;
  const std::string beside = real_path(program.substr(0, slash) + "/" + WZK_LOCALEDIR_FROM_BINDIR);
  return beside.empty() ? std::string(WZK_INSTALLED_LOCALEDIR) : beside;
}

std::string catalogue_dir(const std::string& station_dir) {
  const std::string own = station_dir + "/po";
  if (is_folder(own)) {
    const std::string resolved = real_path(own);
    if (!resolved.empty()) return resolved;
  }
  return installed_catalogue_dir();
}

void bind_catalogues(const std::string& station_dir) {
  bindtextdomain(WZK_TEXT_DOMAIN, catalogue_dir(station_dir).c_str());
  bind_textdomain_codeset(WZK_TEXT_DOMAIN, "UTF-8");
}
