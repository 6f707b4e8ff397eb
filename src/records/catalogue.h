// Where the translation catalogues of the text domain "wzk" are found: the
// station's own ./po first, then the catalogues installed with the programs.
#pragma once

#include <string>

// The absolute folder to bind the text domain to: po/ of the station
// directory (its real path) when that is a folder, else the installed
// catalogues' folder.
std::string catalogue_dir(const std::string& station_dir);

// The installed catalogues' folder: share/locale beside the folder of the
// running program (so an unpacked or relocated installation finds its own),
// or the configured install prefix's when the program's place is unknown.
std::string installed_catalogue_dir();

// Binds the text domain once, to an absolute folder (gettext would look up
// the working directory on every translation for a relative one), in UTF-8.
void bind_catalogues(const std::string& station_dir);
