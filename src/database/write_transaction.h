// A change of records decided on the rows as they are now. The work reads
// what its decision depends on and writes, all in one transaction that no
// other writer can split: two stations that both see a free equipment number
// cannot both store it, and a record retired meanwhile is seen as retired.
#pragma once

#include <functional>
#include <string>

class db_connection;

// Runs work in one transaction opened with begin_write() and commits it
// when work returns. A database that another writer holds is waited for in
// short random steps, up to lock_wait_ms in all (scaled like the busy
// retries, see busy_retry.h). A transaction that PostgreSQL refuses for
// serialisation (another station changed what work read) is rolled back and
// work is run again from its start, so it decides on the rows as they are
// then; work must therefore start from nothing each time. Anything work
// throws rolls the transaction back and passes on, so a refusal stores
// nothing. Failures throw std::runtime_error "<doing>: <cause>".
void in_write_transaction(db_connection* db, const std::string& doing, const std::function<void()>& work,
                          int lock_wait_ms = 10000);
