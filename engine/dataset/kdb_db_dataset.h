#pragma once
// A dataset bound to a database component and a session by name
// (DatabaseName, SessionName): the base of the table and query components.
//
// The database component is held only while a reason to hold it is set
// (the cursor is open, a short call on a closed table is running, the field
// or index definitions are being read); the first reason attaches the
// dataset to its database component, clearing the last one releases it.

#include <cstdint>
#include <string>

#include "engine/dataset/kdb_dataset.h"
#include "engine/dataset/kdb_session_component.h"

namespace kdb {

class TKDBDBDataSet : public TKDBDataSet, public TKDBSessionUser, public TKDBDatabaseDataSet {
 public:
  // Reasons for holding the database component (bits 0 to 15).
  enum TDBFlag : int { dbfOpened = 0, dbfTableFacts = 1, dbfFieldDefs = 2, dbfIndexDefs = 3, dbfProvider = 4 };

  explicit TKDBDBDataSet(TComponent* owner = nullptr);
  ~TKDBDBDataSet() override;
  std::string ClassName() const override { return "TKDBDBDataSet"; }

  // "/" is stored as "\". Only while closed and not attached.
  const std::string& DatabaseName() const { return FDatabaseName; }
  virtual void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& value) override;

  // The attached database component (none while no reason is set).
  TKDBDatabase* Database() const { return FDatabase; }
  // The attached database's session, else the session named SessionName,
  // else the default session.
  TKDBSession* DBSession() const;
  // The attached database's manager, or none.
  TKDBDatabaseManager* DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }

  // The database component closes its datasets.
  void CloseDataSet() override { Close(); }

 protected:
  // Sets or clears one reason; answers its previous state.
  virtual bool SetDatabaseUse(int reason, bool on);
  bool DatabaseUse(int reason) const { return reason >= 0 && reason < 16 && (FDBFlags >> reason) & 1u; }
  // The database manager of the attached component ("Database is not open"
  // style failure when there is none).
  TKDBDatabaseManager& RequireDBHandle() const;
  void OpenCursor() override;
  void CloseCursor() override;

  // Holds a database-use reason for the length of a scope.
  class TDatabaseUse {
   public:
    TDatabaseUse(TKDBDBDataSet& dataSet, int reason) : dataSet_(dataSet), reason_(reason) {
      wasSet_ = dataSet_.SetDatabaseUse(reason_, true);
    }
    ~TDatabaseUse() {
      if (!wasSet_) {
        try {
          dataSet_.SetDatabaseUse(reason_, false);
        } catch (...) {
        }
      }
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

   private:
    TKDBDBDataSet& dataSet_;
    int reason_;
    bool wasSet_ = false;
  };

 private:
  std::uint16_t FDBFlags = 0;
  TKDBDatabase* FDatabase = nullptr;
  std::string FDatabaseName, FSessionName;
};

}  // namespace kdb
