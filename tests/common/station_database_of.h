// A fresh, empty station database of either backend: a real SQLite file in
// a scratch directory, or a new database on the test PostgreSQL server
// (the test links libpq: see wzk_add_test's POSTGRESQL).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db_connection.h"
#include "pg_test_server.h"
#include "scratch_dir.h"

namespace test_support {

class station_database_of {
public:
  explicit station_database_of(db_backend backend) {
    if (backend == db_backend::sqlite) {
      scratch.emplace("wzk_backend_test");
      setting = scratch->file("kalvimo.db");
    } else {
      server_db.emplace();
      setting = server_db->setting();
    }
  }
  std::optional<scratch_dir> scratch;
  std::optional<pg_test_database> server_db;
  std::string setting;
};

inline std::string backend_name(const ::testing::TestParamInfo<db_backend>& info) {
  return info.param == db_backend::sqlite ? "sqlite" : "postgresql";
}

}  // namespace test_support
