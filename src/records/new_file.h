// Files that the station creates for a run (raw torque log, certificate,
// recovery file) never replace one that exists: several stations may share
// one working directory, and names have a resolution of one second.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// The longest name (one path component, in bytes) the station makes from
// record texts: the system's NAME_MAX of 255 less room for what may still
// be added to it: a number "_10000" when it is taken, ".part" while it is
// written, and a raw log's ".log" becoming a recovery file's
// ".unsaved-run" (numbered again).
constexpr std::size_t longest_made_file_name = 255 - 20;

// stem + suffix, with stem cut at its end (at a UTF-8 character boundary)
// where the whole would be longer than longest_made_file_name; suffix (an
// extension, a marker) is kept whole. Neither may hold a "/".
std::string fitted_file_name(const std::string& stem, const std::string& suffix);

// "dir/name.ext" with "_n" before the extension ("dir/name_n.ext"); a name
// without an extension gets the suffix at its end.
std::string numbered_file_name(const std::string& path, int n);

// Creates path exclusively for writing, or when that name is taken the first
// free of path_2, path_3, … (numbered_file_name). Returns the open
// descriptor and sets created to the name used; returns -1 with errno set
// when the file cannot be created for another reason (or no number is free).
int create_new_file(const std::string& path, std::string& created);

// Gives the complete file temp the name target by a hard link, so a file
// appears only whole and never replaces one: with numbered, a name that is
// taken gets the first free numbered_file_name instead, else it is refused
// (errno EEXIST). On success temp is removed and target is the name used;
// returns false with errno set otherwise (temp stays for the caller).
bool link_to_new_name(const std::string& temp, std::string& target, bool numbered);

// Writes all of data to fd, resuming after interrupted and partial writes.
// Returns false with errno set on the first failure.
bool write_fully(int fd, const char* data, std::size_t size);

// How a complete file meets a file of its name: refused (the default of every
// file the station writes), given the first free numbered name, or replacing
// it (only when the user says so).
enum class existing_file { refuse, number, replace };

// A file was not written because its name is taken and it may not be replaced.
struct file_exists_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What kind of file st describes, for a refusal ("a directory", "a FIFO", ...).
const char* file_kind(const struct stat& st);

// The file that a file written to target with existing_file::replace takes
// the place of: the target itself, or, when the target is a symbolic link,
// the regular file it leads to (the link stays). Sets error when the target
// exists and is neither a regular file nor a link to one, since a rename
// would replace whatever is there.
std::string file_to_replace(const std::string& target, std::string& error);

// Gives the complete file temp its name target as policy says: refuse and
// number as link_to_new_name, replace by a rename over final_name (the file
// file_to_replace found for target). On success temp is gone and target is
// the name used; returns false with errno set otherwise (EEXIST for a name
// that is taken; temp stays for the caller).
bool name_complete_file(const std::string& temp, std::string& target, const std::string& final_name,
                        existing_file policy);

// Writes data as the file path, whole: into a new "<path>.part" beside it
// first, then named as policy says. Returns the name used. Throws
// file_exists_error "PATH exists and is not replaced" when refused, and
// std::runtime_error "cannot create PATH: reason" otherwise; nothing is left
// behind then.
std::string write_whole_file(const std::string& path, const std::string& data, existing_file policy);
