/*
 * Holds one calendar row and turns it into parameterised SQL, and back again from a recordset. The
 * setters bring times to GMT and cut the texts, the query builders write the fields as they then
 * stand, and FillOjbFromRecordSet puts stored values straight into the fields without converting
 * them again. Each builder adds its placeholders and its values in the same order, since they are
 * matched by position. ExistsOnLogicalID is the one method here that goes to the database, through
 * a short-lived clsMetaData.
 */
#include "engine/protocol/clsAppMD.h"

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/toDB.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

namespace {

// Applied by the two text setters. Lookups by logical identity go through the same setters, so a
// longer subject is cut alike when it is stored and when it is searched for.
constexpr int32_t kTextWidth = 255;

// A default Date means "not set". The setters skip it, so a date once given can be replaced but
// not cleared through them.
bool IsZero(Date d) { return d == Date(); }

}  // namespace

Date clsAppMD::ToGMT(Date d) const {
  // The shared helper is used when there is one; otherwise a temporary one is made on this
  // machine, so the conversion also works before goredUtil is set.
  if (g_.goredUtil) return g_.goredUtil->utils.LocalToGMT(d);
  return ol::mapi::Utils(g_.machine()).LocalToGMT(d);
}

Date clsAppMD::ToLocal(Date d) const {
  if (g_.goredUtil) return g_.goredUtil->utils.GMTToLocal(d);
  return ol::mapi::Utils(g_.machine()).GMTToLocal(d);
}

Date clsAppMD::LocalToGMT(Date d) const {
  // The clock time alone decides. In Amsterdam in March, 5 March 00:00:00 stays 5 March, while
  // 00:00:01 becomes 4 March 23:00:01.
  if (d.Hour() == 0 && d.Minute() == 0 && d.Second() == 0) return d.DatePart();
  return ToGMT(d);
}

void clsAppMD::location(const std::string& psVal) { location_ = os::text::Left16(psVal, kTextWidth); }
void clsAppMD::Subject(const std::string& psVal) { subject_ = os::text::Left16(psVal, kTextWidth); }

void clsAppMD::startDate(Date pdDate) {
  if (!IsZero(pdDate)) start_ = LocalToGMT(pdDate);
}
void clsAppMD::startDateGMT(Date pdDate) {
  if (!IsZero(pdDate)) start_ = pdDate;
}
Date clsAppMD::startDate() const { return ToLocal(start_); }
void clsAppMD::endDate(Date pdDate) {
  if (!IsZero(pdDate)) end_ = LocalToGMT(pdDate);
}
void clsAppMD::endDateGMT(Date pdDate) {
  if (!IsZero(pdDate)) end_ = pdDate;
}
Date clsAppMD::endDate() const { return ToLocal(end_); }
void clsAppMD::creationTime(Date pdDate) {
  if (!IsZero(pdDate)) creation_ = ToGMT(pdDate);
}
Date clsAppMD::creationTime() const { return ToLocal(creation_); }
void clsAppMD::lmt(Date pdDate) {
  if (!IsZero(pdDate)) lmt_ = ToGMT(pdDate);
}
Date clsAppMD::lmt() const { return ToLocal(lmt_); }
Date clsAppMD::orgStart() const { return ToLocal(org_start_); }
Date clsAppMD::orgEnd() const { return ToLocal(org_end_); }

os::db::Statement clsAppMD::CreateUpdateQuery() const {
  try {
    os::db::Statement st;
    std::string list;
    // Text and value are added together, so the nth question mark always belongs to the nth
    // parameter.
    auto add = [&](const char* assignment, Variant value) {
      if (!list.empty()) list += ",";
      list += assignment;
      st.params.push_back(std::move(value));
    };
    // A field that is not set is left out and keeps its value in the table, so an update cannot
    // empty a location or subject. The org columns are never part of an update: they must keep the
    // identity at insertion, by which moved appointments are found.
    if (!IsZero(start_)) add(" startDate = ?", toDB::DateParam(start_));
    if (!IsZero(end_)) add(" endDate = ?", toDB::DateParam(end_));
    if (!location_.empty()) add(" location = ?", location_);
    if (!subject_.empty()) add(" subject  = ?", subject_);
    if (!IsZero(lmt_)) add(" lmt = ?", toDB::DateTimeParam(lmt_));
    if (!modifiedBy.empty()) add(" modifiedBy  = ?", modifiedBy);
    // Both flags are written every time. That keeps the list from being empty, and it means a
    // caller must set them first, or the row gets 0 for both.
    add(" isBorA  = ?", toDB::BoolParam(is_bora_ != 0 ? -1 : 0));
    add(" isMeeting  = ?", toDB::BoolParam(is_meeting_ != 0 ? -1 : 0));
    st.sql = "update calendar set " + list + " where toviID = ?";
    st.params.emplace_back(toviID);
    return st;
  } catch (const Error& e) {
    if (g_.mainLog)
      g_.mainLog->WriteToLog("clsAppMD.CreateUpdateQuery: error#(NS) " + std::to_string(e.Number()) +
                             " " + e.Description());
    return {};
  }
}

os::db::Statement clsAppMD::CreateInsertQuery() const {
  try {
    os::db::Statement st;
    std::string columns =
        "(folderID, toviID, startDate, endDate, location, subject, orgStart, orgEnd, orgLocation, "
        "orgSubject";
    std::string values = " values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    // The four values of the identity go in twice, as the current ones and as the org ones. A new
    // row therefore starts with both identities equal.
    st.params = {folderID, toviID, toDB::DateParam(start_), toDB::DateParam(end_), location_,
                 subject_, toDB::DateParam(start_), toDB::DateParam(end_), location_, subject_};
    auto add = [&](const char* column, Variant value) {
      columns += column;
      values += ", ?";
      st.params.push_back(std::move(value));
    };
    if (!IsZero(creation_)) add(", creationTime", toDB::DateTimeParam(creation_));
    if (!IsZero(lmt_)) add(", lmt", toDB::DateTimeParam(lmt_));
    if (!createdBy.empty()) add(", createdBy", createdBy);
    if (!modifiedBy.empty()) add(", modifiedBy", modifiedBy);
    add(", isBorA", int32_t{is_bora_});
    add(", isMeeting", int32_t{is_meeting_});
    st.sql = "insert into calendar" + columns + ") " + values + ")";
    return st;
  } catch (const Error& e) {
    if (g_.mainLog)
      g_.mainLog->WriteToLog("clsAppMD.CreateInsertQuery: error#(NS) " + std::to_string(e.Number()) +
                             " " + e.Description());
    return {};
  }
}

void clsAppMD::FillOjbFromRecordSet(const os::db::Recordset& poRs) {
  DBid = poRs.Field("ID").ToInt32();
  folderID = poRs.Field("folderID").ToString();
  toviID = poRs.Field("toviID").ToString();
  // A Null column leaves the field as it was, so the object to fill should be a fresh one.
  auto date = [&](const char* name, Date& into) {
    const Variant& v = poRs.Field(name);
    if (!v.IsNull()) into = v.ToDate();
  };
  auto text = [&](const char* name, std::string& into) {
    const Variant& v = poRs.Field(name);
    if (!v.IsNull()) into = v.ToString();
  };
  date("startDate", start_);
  date("endDate", end_);
  text("location", location_);
  text("subject", subject_);
  date("orgStart", org_start_);
  date("orgEnd", org_end_);
  text("orgLocation", orgLocation);
  text("orgSubject", orgSubject);
  text("createdBy", createdBy);
  text("modifiedBy", modifiedBy);
  date("creationTime", creation_);
  date("lmt", lmt_);
  is_bora_ = poRs.Field("isBorA").ToBool() ? -1 : 0;
  is_meeting_ = poRs.Field("isMeeting").ToBool() ? -1 : 0;
}

os::db::Statement clsAppMD::CreateLogicalIDwhereClause(bool pbCreatedByOthers) const {
  os::db::Statement st{"folderID = ?", {folderID}};
  if (pbCreatedByOthers) {
    st.sql += " and createdBy <> ?";
    st.params.emplace_back(g_.compIDthis);
  }
  // The outer parentheses keep the "or" within the folder and createdBy conditions; without them a
  // match on the org columns would count in any folder.
  st.sql +=
      " and ((startDate = ? and endDate = ? and location = ? and subject = ? ) or (orgStart = ? "
      "and orgEnd = ? and orgLocation = ? and orgSubject = ?))";
  // The same four values are compared with the current columns and then with the org columns. An
  // appointment moved from 5 to 6 March is still found by its 5 March start.
  for (int half = 0; half < 2; ++half) {
    st.params.push_back(toDB::DateParam(start_));
    st.params.push_back(toDB::DateParam(end_));
    st.params.emplace_back(location_);
    st.params.emplace_back(subject_);
  }
  return st;
}

std::string clsAppMD::ExistsOnLogicalID(bool pbCreatedByOthers) const {
  os::db::Statement st = CreateLogicalIDwhereClause(pbCreatedByOthers);
  st.sql = "select toviID from calendar where " + st.sql;
  if (g_.IsDetailLogging() && g_.mainLog)
    g_.mainLog->WriteToLog("clsAppMD.ExistsOnLogicalID. query: " + toDB::Show(st));
  const Variant value = clsMetaData(g_).getField(st);
  return value.IsNull() ? std::string() : value.ToString();
}

}  // namespace tov
