// Opens a file with the desktop's default application (xdg-open), without
// a shell and without waiting for it. A missing opener is not an error.
#pragma once

#include <string>

void open_with_default_application(const std::string& file);
