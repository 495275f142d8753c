// Native counterpart of the browser insert benchmark: the same table, the same
// rows, one prepared statement, one transaction per run.
// Usage: native-sqlite-insert DB_PATH "CREATE TABLE ..." ROWS RUNS
// Prints the median rows per second.
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Treats SQLITE_OK, SQLITE_DONE and SQLITE_ROW all as success, so one helper can wrap open, exec,
// prepare and step alike; any other code prints the step's name and the connection's message and
// ends the process with status 1.
static void check(sqlite3 *db, int rc, const char *what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

// Uses the monotonic clock, so changes to the wall clock cannot skew a run; for example 2 s plus
// 500000 ns gives 2000.5 ms.
static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Returns -1, 0 or 1 by comparison rather than subtracting, since a difference like 0.5 would
// truncate to 0 as an int.
static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DB_PATH DDL ROWS RUNS\n", argv[0]);
    return 2;
  }
  const char *path = argv[1], *ddl = argv[2];
  int rows = atoi(argv[3]), runs = atoi(argv[4]);
  // The cap matches the 64 slots of `rates`; atoi yields 0 for text that is not a number, so such
  // input also exits with 2.
  if (rows <= 0 || runs <= 0 || runs > 64) return 2;
  sqlite3 *db = NULL;
  check(db, sqlite3_open(path, &db), "open");
  unsigned char image[64];
  // The same 64-byte image is bound to every row, so every run writes identical data.
  for (int i = 0; i < 64; i++) image[i] = (unsigned char)(i * 7);
  double rates[64];
  // Run -1 only warms up, as in the browser.
  for (int run = -1; run < runs; run++) {
    // Dropping and recreating the table from the DDL argument makes every run, the warm-up
    // included, insert into an empty table.
    check(db, sqlite3_exec(db, "drop table if exists bench;", 0, 0, 0), "drop");
    check(db, sqlite3_exec(db, ddl, 0, 0, 0), "create");
    sqlite3_stmt *insert;
    // Prepared after the table exists, once per run, and finalized after that run's commit.
    check(db,
          sqlite3_prepare_v2(db,
                             "insert into bench (\"id\", \"createdAt\", \"updatedAt\", \"isDeleted\", \"ownerId\", \"title\", "
                             "\"servings\", \"image\") values (?, ?, ?, ?, ?, ?, ?, ?);",
                             -1, &insert, 0),
          "prepare");
    // The timing covers only begin through commit, not the drop, create or prepare.
    double start = now_ms();
    check(db, sqlite3_exec(db, "begin;", 0, 0, 0), "begin");
    char id[32], title[48];
    for (int i = 0; i < rows; i++) {
      // Ids are "r", 20 zero-padded digits and "A", 22 characters in all; i = 5 gives
      // "r00000000000000000005A".
      snprintf(id, sizeof id, "r%020dA", i);
      snprintf(title, sizeof title, "Recipe number %d", i);
      // TRANSIENT makes SQLite copy the id and title, whose buffers the next iteration overwrites;
      // the literals and the image outlive the step, so STATIC suffices for them.
      sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "2026-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, "2026-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 4, 0);
      sqlite3_bind_text(insert, 5, "ownerownerownerownerQA", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 6, title, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 7, i % 12);
      sqlite3_bind_blob(insert, 8, image, sizeof image, SQLITE_STATIC);
      check(db, sqlite3_step(insert), "insert");
      // Reset lets the statement be stepped again; every parameter is bound anew on the next row
      // anyway.
      sqlite3_reset(insert);
    }
    check(db, sqlite3_exec(db, "commit;", 0, 0, 0), "commit");
    double elapsed = now_ms() - start;
    sqlite3_finalize(insert);
    // The warm-up run stores nothing; 10000 rows in 250 ms give 40000 rows per second.
    if (run >= 0) rates[run] = rows / (elapsed / 1e3);
  }
  qsort(rates, runs, sizeof rates[0], compare);
  // With 5 runs index 2 is the middle rate; with 4 runs it is the upper of the two middle ones.
  printf("%.0f\n", rates[runs / 2]);
  sqlite3_close(db);
  return 0;
}
