// Opening the station's database for the controller, the search windows
// and the command line: an SQLite file, or a PostgreSQL database when the
// setting says so (see is_postgresql_setting).
#pragma once

#include <memory>
#include <string>

#include "db_connection.h"

// Opens the database file for reading and writing. A missing file is
// created with the five tables; an existing file is only checked (see
// schema.h) and never altered. Reference checking is enabled
// ("PRAGMA foreign_keys = ON;"). The connection has no busy handler, so a
// locked database is reported at once to the statements that meet it.
//
// Every failure closes the connection, leaves the file as it was (a file
// created by this call is removed again) and throws std::runtime_error
// "Can't open sqlite database <file>: <reason>". Reasons: a missing or
// read-only directory, a read-only file, a file that is not a database, a
// database locked by another program for longer than lock_wait_ms, a table
// that is missing or lacks columns.
//
// A PostgreSQL setting connects to the server instead (libpq's connect
// timeout, ten seconds unless the setting gives one) and creates the five
// tables when the schema holds none of them. Failures throw
// "Can't open PostgreSQL database <setting>: <reason>", the
// setting with its password masked: an unreachable server, a refused login,
// missing tables or columns.
db_connection* open_station_database(const std::string& file, int lock_wait_ms = 2000);

// Opens a database that holds the station's tables already, for reading and
// writing: nothing is created, neither a file nor a table (a database of
// another program is refused by the table check, on either backend). For
// the commands that change rows of a station that exists.
db_connection* open_existing_station_database(const std::string& file, int lock_wait_ms = 2000);

// Opens an existing database file for reading only (listings, certificates
// of stored runs): nothing is created, and the tables are checked as above.
// Fails like open_station_database, and also when the file does not exist.
// On PostgreSQL the session is read-only and no table is created. An SQLite
// connection is for one thread at a time: it takes no lock of its own.
db_connection* open_station_database_read_only(const std::string& file, int lock_wait_ms = 2000);

// Refuses, before any work starts, a setting that names an SQLite file that
// is not there or is no regular file (a FIFO would hold the open), with the
// message opening it would give. A server's database is checked when it is
// opened.
void require_existing_database(const std::string& setting);

// For a program that keeps several mostly idle connections: their page
// caches grow page by page instead of starting with a bulk block. Called
// before the first connection is opened.
void let_page_caches_grow_on_demand();

// Closes a connection from either open function; null is allowed.
void close_station_database(db_connection* db);

using station_database = std::unique_ptr<db_connection>;

// How long a statement waits for the server's answer before the connection
// is given up (seconds, 10 by default): a server that is reachable but
// silent (stalled, paused, a network that drops everything) must not hold a
// station for as long as it is silent. Values not above 0 keep the default.
void set_server_answer_limit(double seconds);
double server_answer_limit();

