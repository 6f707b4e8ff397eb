/*
 * Turns --force into a file creation policy and checks output names up front, so that a command
 * can stop before its work.
 */
#include "cli_text.h"
#include "output_files.h"

#include <sys/stat.h>

namespace cli {

option_spec force_option() { return {"force", false, CN_("replace an output file that exists (never done without it)")}; }

existing_file output_policy(const args& a) { return a.has("force") ? existing_file::replace : existing_file::refuse; }

void refuse_existing_outputs(const args& a, const std::vector<std::string>& paths) {
  if (a.has("force")) return;
  for (const std::string& path : paths) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing too.
    if (lstat(path.c_str(), &st) == 0) throw file_exists_error(translated_text("%s exists and is not replaced without --force", {path}));
  }
}

}  // namespace cli
