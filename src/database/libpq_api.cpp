/*
 * Looks up libpq's functions by name at run time and keeps their addresses in one table, which
 * callers reach through libpq().
 */
#include "libpq_api.h"

#include "runtime_library.h"

namespace {

libpq_api load_libpq() {
  const runtime_library library("libpq.so.5");
  libpq_api api{};
  // The compiler does not compare the quoted name with the member, so a wrong one shows only at
  // run time.
  library.bind(api.PQconnectdbParams, "PQconnectdbParams");
  library.bind(api.PQstatus, "PQstatus");
  library.bind(api.PQerrorMessage, "PQerrorMessage");
  library.bind(api.PQfinish, "PQfinish");
  library.bind(api.PQreset, "PQreset");
  library.bind(api.PQsetNoticeProcessor, "PQsetNoticeProcessor");
  library.bind(api.PQtransactionStatus, "PQtransactionStatus");
  library.bind(api.PQexec, "PQexec");
  library.bind(api.PQexecParams, "PQexecParams");
  library.bind(api.PQresultStatus, "PQresultStatus");
  library.bind(api.PQresultErrorField, "PQresultErrorField");
  library.bind(api.PQcmdStatus, "PQcmdStatus");
  library.bind(api.PQntuples, "PQntuples");
  library.bind(api.PQftype, "PQftype");
  library.bind(api.PQgetisnull, "PQgetisnull");
  library.bind(api.PQgetvalue, "PQgetvalue");
  library.bind(api.PQgetlength, "PQgetlength");
  library.bind(api.PQclear, "PQclear");
  return api;
}

}  // namespace

const libpq_api& libpq() {
  // Concurrent first callers wait for one load; if it throws, the next call loads again.
  static const libpq_api api = load_libpq();
  return api;
}
