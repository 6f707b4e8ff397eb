// Files that the station creates for a run (raw torque log, certificate,
// recovery file) never replace one that exists: several stations may share
// one working directory, and names have a resolution of one second.
#pragma once

#include <cstddef>
#include <string>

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
