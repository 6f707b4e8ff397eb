// Files that the subcommands write under names the user gives: none replaces
// a file that exists unless the command is given --force.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "new_file.h"

namespace cli {

// The --force option of every command that writes a named file.
option_spec force_option();

// existing_file::replace with --force, existing_file::refuse without.
existing_file output_policy(const args& a);

// Refuses, before anything is done, to write any of paths that exists (a
// file, a link, a directory, anything) unless a has --force: throws
// file_exists_error "PATH exists and is not replaced without --force" naming
// the first one taken. The files are still created exclusively, so one that
// appears after this check is refused as well.
void refuse_existing_outputs(const args& a, const std::vector<std::string>& paths);

}  // namespace cli
