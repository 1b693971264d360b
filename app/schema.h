#pragma once
// The shop's data model, written once: every table the program keeps in its
// data folder or in the in-memory database "Memory", with its fields (in the
// order rows are copied between tables by position), its primary and
// secondary indexes, and its scratch and in-memory twins. Every form, script
// and test fixture takes a layout from here; nothing else spells one.
//
// Types are the engine's field types as the creation statements name them:
// CHARACTER(n) is a fixed-length string (ftFixedChar), VARCHAR(n) and the
// forms' "string n" a variable one (ftString), MONEY the four-decimal
// currency (ftCurrency), FLOAT a binary double, AUTOINC the engine's counter.
//
// Shared columns whose meaning depends on who writes them:
// - inv.Post (and hist.Post): the counter sets it when a ticket is written
//   for a client on statement billing (pat.Statement "S" or "H"); the payment
//   forms read and write it as "paid in full". Both meanings live in one
//   BOOLEAN; readers must ask the writer's question, not assume the other.
// - inv.Color: the counter writes the ticket's colour code; the history and
//   ticket-change forms count in it how many times the ticket was changed.
// - pat.Statement: the customer forms write "S" (statement account) and "H"
//   (hotel account); the card-on-file form writes "T" or "F" (a card token
//   on file). The counter's rule "not empty: an account client" was made
//   before the card marks existed; a reader that means "account" should
//   test for "S" and "H".

#include <string>
#include <vector>

#include "engine/dataset/kdb_table.h"

namespace app {

// Where a table lives: the data folder (database "vovovovav") or "Memory".
enum class Store { Data, Memory };

struct FieldSpec {
  std::string name;
  kdb::TFieldType type = kdb::ftUnknown;
  int size = 0;      // characters of a string type; 0 for the others
  int decimals = 0;  // 4 for money, 0 for the others
  std::string def;   // default of a new row, as text; empty for none
  bool required = false;
};

struct IndexSpec {
  std::string name;    // empty for the primary key
  std::string fields;  // ";"-separated
  bool primary = false;
  bool unique = false;
  bool noCase = false;
  bool compressed = false;
};

struct TableSpec {
  std::string name;  // the table name (file name without ".dat")
  Store store = Store::Data;
  std::vector<FieldSpec> fields;
  std::vector<IndexSpec> indexes;  // the primary key, when there is one, first

  const FieldSpec* Field(const std::string& name) const;  // no regard to case; nullptr when none
  const IndexSpec* Primary() const;                       // nullptr when the engine keys on record ID
};

// Every table, data folder first, then "Memory".
const std::vector<TableSpec>& Catalogue();
// No regard to case; throws std::out_of_range naming the table when unknown.
const TableSpec& TableOf(const std::string& name, Store store = Store::Data);
const TableSpec* FindTable(const std::string& name, Store store = Store::Data);

// The database name a table of the store is opened on.
std::string DatabaseNameOf(Store store, const std::string& dataDatabase = "vovovovav");

// Replaces the table component's field and index definitions by the layout.
void DefineTable(const TableSpec& spec, kdb::TKDBTable& table);
// DefineTable, then CreateTable. The table must be closed.
void CreateTableFrom(const TableSpec& spec, kdb::TKDBTable& table);

// Appends to `to` the current row of `from`, field n into field n, as an
// insert of "select *" does; every value arrives, nulls as nulls. Throws
// std::invalid_argument naming the position when the two tables differ in
// field count or in a field's type or size. Both tables must be open.
void CopyRowByPosition(kdb::TKDBTable& from, kdb::TKDBTable& to);

}  // namespace app
