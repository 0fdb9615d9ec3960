// One row of the calendar metadata table in memory: an appointment's item
// ID, folder, logical identity now and at insertion, who inserted and last
// changed it, and its two flags. Times given in local time are kept in GMT;
// an all-day start or end keeps its calendar day.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Date.h"
#include "platform/os/Database.h"

namespace tov {

class SrvGlobals;

class clsAppMD {
 public:
  explicit clsAppMD(SrvGlobals& g) : g_(g) {}

  int32_t DBid = 0;
  std::string toviID;
  std::string folderID;
  std::string orgLocation;
  std::string orgSubject;
  std::string createdBy;
  std::string modifiedBy;

  void isBorA(bool pbBool) { is_bora_ = pbBool ? -1 : 0; }
  bool isBorA() const { return is_bora_ != 0; }
  void IsMeeting(bool pbBool) { is_meeting_ = pbBool ? -1 : 0; }
  bool IsMeeting() const { return is_meeting_ != 0; }
  // The first 255 characters.
  void location(const std::string& psVal);
  const std::string& location() const { return location_; }
  void Subject(const std::string& psVal);
  const std::string& Subject() const { return subject_; }
  // Zero dates are ignored by every writer below.
  void startDate(Date pdDate);
  void startDateGMT(Date pdDate);
  Date startDate() const;
  Date startDateGMT() const { return start_; }
  void endDate(Date pdDate);
  void endDateGMT(Date pdDate);
  Date endDate() const;
  Date endDateGMT() const { return end_; }
  // Always converted, midnight too.
  void creationTime(Date pdDate);
  Date creationTime() const;
  void lmt(Date pdDate);
  Date lmt() const;
  Date orgStart() const;
  Date orgEnd() const;

  // Empty on failure, which is logged.
  os::db::Statement CreateUpdateQuery() const;
  os::db::Statement CreateInsertQuery() const;
  void WhereClause(const std::string& psWhere) { where_ = " where " + psWhere; }
  const std::string& WhereClause() const { return where_; }
  // Sets the fields from the current row; a Null ID, folderID or toviID
  // raises.
  void FillOjbFromRecordSet(const os::db::Recordset& poRs);
  // The toviID of a row with the same logical identity; "" when none or the
  // lookup failed. With pbCreatedByOthers, rows this installation inserted
  // are passed over.
  std::string ExistsOnLogicalID(bool pbCreatedByOthers) const;
  // Without the word "where".
  os::db::Statement CreateLogicalIDwhereClause(bool pbCreatedByOthers) const;

 private:
  Date LocalToGMT(Date d) const;
  Date ToGMT(Date d) const;
  Date ToLocal(Date d) const;

  SrvGlobals& g_;
  int16_t is_bora_ = 0;
  int16_t is_meeting_ = 0;
  std::string location_;
  std::string subject_;
  std::string where_;
  Date start_, end_, creation_, lmt_, org_start_, org_end_;
};

}  // namespace tov
