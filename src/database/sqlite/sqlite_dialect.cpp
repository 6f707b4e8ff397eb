// SQLite's side of the dialect.
#include "db_connection.h"
#include "sql_dialect.h"

namespace {

class sqlite_sql : public sql_dialect {
public:
  db_backend backend() const override { return db_backend::sqlite; }
  const char* row_key() const override { return "rowid"; }

  std::string column_type(const column_description& column) const override {
    switch (column.kind) {
      // Only an INTEGER PRIMARY KEY is the rowid itself, which the loads select by.
      case column_kind::key:
      case column_kind::wide_key: return "INTEGER PRIMARY KEY";
      case column_kind::reference: return std::string("INTEGER REFERENCES ") + column.refers_to + "(id)";
      case column_kind::whole: return "INTEGER";
      case column_kind::number: return "REAL";
      case column_kind::text: return "TEXT";
    }
    return "";
  }
  // IMMEDIATE: of two programs creating the same new file, the second
  // waits for the first and then finds its tables.
  std::vector<std::string> begin_creating_tables() const override { return {"BEGIN IMMEDIATE;"}; }
  std::string schema_object_count_sql() const override { return "SELECT count(*) FROM sqlite_master"; }
  std::string table_columns_sql() const override { return "SELECT name, upper(type), pk FROM pragma_table_info(?1)"; }
  bool is_key_type(const std::string& type) const override { return type == "INTEGER"; }
  bool values_need_id_column() const override { return false; }

  // SQLite's LIKE folds the case of ASCII letters only.
  std::string like_pattern(const char* column) const override { return std::string(column) + " LIKE ?1 ESCAPE '\\'"; }

  // One JSON array: preparing a statement with thousands of parameters
  // costs more than running it.
  std::string id_list(std::size_t) const override { return "(SELECT value FROM json_each(?))"; }
  void bind_id_list(db_statement* st, const std::vector<int>& ids) const override {
    std::string array = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) (array += i ? "," : "") += std::to_string(ids[i]);
    st->bind_text(1, array + "]");
  }

  bool null_sorts_last() const override { return false; }
  // A new row's rowid follows the largest there is.
  std::string continue_ids_sql(const char*) const override { return ""; }
};

}  // namespace

const sql_dialect& sqlite_dialect() {
  static const sqlite_sql dialect;
  return dialect;
}
