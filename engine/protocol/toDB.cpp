/*
 * Builds the texts and parameter values that statements use for dates, strings and flags. DateToDB
 * and DateTimeToDB share Format, while Show walks the SQL once and puts the next parameter's
 * Literal at each question mark.
 */
#include "engine/protocol/toDB.h"

#include <cmath>
#include <cstdio>

namespace tov::toDB {

namespace {

std::string Format(Date d, bool seconds) {
  char buf[128];
  if (seconds)
    std::snprintf(buf, sizeof buf, "#%04d/%02d/%02d %02d:%02d:%02d#", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute(), d.Second());
  else
    std::snprintf(buf, sizeof buf, "#%04d/%02d/%02d %02d:%02d#", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute());
  return buf;
}

std::string Literal(const Variant& v) {
  using T = Variant::Type;
  switch (v.type()) {
    case T::Empty:
    case T::Null: return "Null";
    case T::Bool: return v.ToBool() ? "-1" : "0";
    case T::Int16:
    case T::Int32: return std::to_string(v.ToInt32());
    case T::Double: {
      char buf[40];
      // Fifteen significant digits keep 0.1 as "0.1"; seventeen would print 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.15g", v.ToDouble());
      return buf;
    }
    case T::Date: {
      const Date d = v.ToDate();
      // Seconds appear only when they are not zero: 12:30:00 prints as 12:30, 12:30:05 in full.
      return Format(d, d.Second() != 0);
    }
    case T::String: return StrToDB(v.ToString());
    case T::Object: return "?";
  }
  return "?";
}

}  // namespace

std::string DateToDB(Date d) { return Format(d, false); }
std::string DateTimeToDB(Date d) { return Format(d, true); }

std::string StrToDB(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Only -1 counts as true, so 1 gives "0" here and 0 in BoolParam.
std::string BoolToDB(int16_t b) { return b == -1 ? "-1" : "0"; }

Variant DateParam(Date d) {
  return Date::FromParts(d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute());
}

Variant DateTimeParam(Date d) {
  return Date::FromParts(d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second());
}

int32_t BoolParam(int16_t b) { return b == -1 ? -1 : 0; }

std::string Show(const os::db::Statement& statement) {
  std::string out;
  size_t next = 0;
  for (char c : statement.sql) {
    // Once the parameters are used up, a further question mark is copied as it stands, so the
    // index never passes the end of the list.
    if (c == '?' && next < statement.params.size())
      out += Literal(statement.params[next++]);
    else
      out += c;
  }
  return out;
}

}  // namespace tov::toDB
