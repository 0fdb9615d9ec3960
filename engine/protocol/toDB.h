// Values of metadata statements and their literal texts. The statements
// carry their values as parameters; the texts show them in log lines, always
// with "/" and ":", whatever the locale.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/os/Database.h"

namespace tov::toDB {

// "#yyyy/mm/dd hh:nn#": seconds dropped.
std::string DateToDB(Date d);
// "#yyyy/mm/dd hh:nn:ss#".
std::string DateTimeToDB(Date d);
// Between apostrophes, each apostrophe doubled.
std::string StrToDB(const std::string& s);
// "-1" for -1 (true), else "0".
std::string BoolToDB(int16_t b);

// The statement values of the same: a date at minutes or at seconds, the
// flag as -1 or 0.
Variant DateParam(Date d);
Variant DateTimeParam(Date d);
int32_t BoolParam(int16_t b);

// The statement with each "?" replaced by its value's literal, for logs.
std::string Show(const os::db::Statement& statement);

}  // namespace tov::toDB
