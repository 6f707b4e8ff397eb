/*
 * Carries the database layer's generic calls to SQLite's C interface. A connection owns its handle
 * and prepares SQL into statement objects, each owning one sqlite3_stmt that its destructor
 * finalizes. When prepare returns null or exec false, the reason stays on the handle for
 * error_code() and failure_words().
 */
#include "sqlite_connection.h"

namespace {

class sqlite_statement : public db_statement {
public:
  explicit sqlite_statement(sqlite3_stmt* st) : st_(st) {}
  // The result repeats the last step's error, which the caller has already seen.
  ~sqlite_statement() override { sqlite3_finalize(st_); }

  void bind_int(int param, long long value) override { sqlite3_bind_int64(st_, param, value); }
  void bind_double(int param, double value) override { sqlite3_bind_double(st_, param, value); }
  void bind_text(int param, const std::string& value) override {
    // By the terminating zero, as the station has always stored its texts.
    sqlite3_bind_text(st_, param, value.c_str(), -1, SQLITE_TRANSIENT);
  }
  void bind_null(int param) override { sqlite3_bind_null(st_, param); }
  int parameter_count() const override { return sqlite3_bind_parameter_count(st_); }
  int step() override { return sqlite3_step(st_); }
  // Bindings survive a reset, so a parameter that is not bound again keeps its old value in the
  // next run.
  void reset() override { sqlite3_reset(st_); }

  // Ask before column_view: once SQLite has converted a value, its reported type is undefined.
  db_value column_type(int col) const override {
    switch (sqlite3_column_type(st_, col)) {
      case SQLITE_NULL: return db_value::null;
      case SQLITE_INTEGER: return db_value::integer;
      case SQLITE_FLOAT: return db_value::real;
      case SQLITE_BLOB: return db_value::blob;
      default: return db_value::text;
    }
  }
  long long column_int(int col) const override { return sqlite3_column_int64(st_, col); }
  double column_double(int col) const override { return sqlite3_column_double(st_, col); }
  std::string_view column_view(int col) const override {
    // Text first, length second: the byte count then belongs to the UTF-8 form. The view points
    // into SQLite's memory and ends with the next step, reset or finalize.
    const unsigned char* text = sqlite3_column_text(st_, col);
    if (!text) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
  }

private:
  sqlite3_stmt* st_;
};

}  // namespace

sqlite_connection::sqlite_connection(sqlite3* handle, const std::string& file)
    : db_connection(file), db_(handle) {}

sqlite_connection::~sqlite_connection() {
  // Closing fails only with statements still open, which the record layer never leaves.
  sqlite3_close(db_);
}

std::unique_ptr<db_statement> sqlite_connection::prepare(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  // SQL that is blank or only a comment gives SQLITE_OK with a null statement, hence both tests.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    return nullptr;
  }
  return std::make_unique<sqlite_statement>(st);
}

bool sqlite_connection::exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}
