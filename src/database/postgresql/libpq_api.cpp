/*
 * Fills the table of libpq function pointers by name, one line for each member of libpq_api, and
 * shares it through libpq().
 */
#include "libpq_api.h"

#include "runtime_library.h"
#include "wzk_build_info.h"

namespace {

// The member and the library's function are one name, written once.
#define WZK_BIND(name) library.bind(api.name, #name)

libpq_api load_libpq() {
  const runtime_library library(WZK_LIBPQ_SONAME);
  // The braces null the pointers, so a member added without a WZK_BIND line stays null.
  libpq_api api{};
  // Becomes library.bind(api.PQconnectStartParams, "PQconnectStartParams"), so the two locals must
  // keep these names.
  WZK_BIND(PQconnectStartParams);
  WZK_BIND(PQconnectPoll);
  WZK_BIND(PQconninfo);
  WZK_BIND(PQconninfoFree);
  WZK_BIND(PQstatus);
  WZK_BIND(PQerrorMessage);
  WZK_BIND(PQfinish);
  WZK_BIND(PQreset);
  WZK_BIND(PQsetNoticeProcessor);
  WZK_BIND(PQtransactionStatus);
  WZK_BIND(PQexec);
  WZK_BIND(PQexecParams);
  WZK_BIND(PQresultStatus);
  WZK_BIND(PQresultErrorField);
  WZK_BIND(PQcmdStatus);
  WZK_BIND(PQntuples);
  WZK_BIND(PQftype);
  WZK_BIND(PQgetisnull);
  WZK_BIND(PQgetvalue);
  WZK_BIND(PQgetlength);
  WZK_BIND(PQclear);
  WZK_BIND(PQsendQuery);
  WZK_BIND(PQsendQueryParams);
  WZK_BIND(PQgetResult);
  WZK_BIND(PQconsumeInput);
  WZK_BIND(PQisBusy);
  WZK_BIND(PQsocket);
  return api;
}

#undef WZK_BIND

}  // namespace

const libpq_api& libpq() {
  // Threads that arrive during the first load wait for it.
  static const libpq_api api = load_libpq();
  return api;
}
