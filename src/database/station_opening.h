// The opening of a station database, one function per backend, behind
// open_station_database and its kin (database_file.h).
#pragma once

#include <string>

class db_connection;

// read_write creates the five tables in a database without any; existing
// writes only into a database that holds them already.
enum class open_mode { read_write, existing, read_only };

// SQLite's names for a private database in memory (":memory:") or in a
// temporary file (""): no file or directory of ours is involved.
inline bool is_private_database(const std::string& file) { return file.empty() || file == ":memory:"; }

db_connection* open_sqlite_station(const std::string& file, open_mode mode, int lock_wait_ms);
db_connection* open_postgresql_station(const std::string& setting, open_mode mode);
