// The rows of the calendar metadata table in the LAN server's database, as
// any partner may have written them, read by the appointment import when a
// new appointment arrives: PCA and PCB on the LAN server, their calendars
// synced. The input is the table's rows, a line each, its fields apart by
// tabs in the table's column order (an empty field Null, a field that
// reads whole as a number that number, else the text), then a line
// "%%message%%" and a message of PCA's as for message_fuzz (EngineWorld.h).
// The table holds only those rows when PCB's protocol processor reads the
// message as its reading run does; the engines then run until idle.
//
// A message may be applied, refused, kept or deleted; what may leave the
// dispatch is only what the reading run handles (875, 876, 891), and
// nothing is left uncaught in a loop callback.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the rows PCB's imports leave in the
// table with each message PCA sends for a new appointment into the folder
// and ends: the seed corpus, with the IDs this world gives.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/EngineWorld.h"
#include "platform/core/Text.h"
#include "platform/os/Database.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;

constexpr int kMessagesPerWorld = 300;
constexpr std::string_view kMessageMark = "\n%%message%%\n";
constexpr const char* kColumns =
    "ID, folderID, toviID, startDate, endDate, location, subject, orgStart, orgEnd, orgLocation, "
    "orgSubject, createdBy, modifiedBy, creationTime, lmt, isBorA, isMeeting";
constexpr size_t kColumnCount = 17;
// A partner's engine holding the table is not waited for long.
constexpr int kBusyMs = 50;

Variant FieldValue(const std::string& field) {
  if (field.empty()) return Variant::Null();
  int64_t whole = 0;
  const char* end = field.data() + field.size();
  if (auto [p, ec] = std::from_chars(field.data(), end, whole); ec == std::errc() && p == end)
    return whole >= INT32_MIN && whole <= INT32_MAX ? Variant(static_cast<int32_t>(whole))
                                                    : Variant(static_cast<double>(whole));
  double real = 0;
  if (auto [p, ec] = std::from_chars(field.data(), end, real); ec == std::errc() && p == end)
    return Variant(real);
  return Variant(field);
}

// A value as the table holds it, in the input's form.
std::string FieldText(const Variant& v) {
  if (v.IsNull()) return "";
  if (v.type() == Variant::Type::Date) return tov::os::db::DateText(v.ToDate());
  if (v.type() == Variant::Type::Bool) return v.ToBool() ? "-1" : "0";
  return v.ToString();
}

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({}) {
    tov::fuzz::Require(!SyncFolder(A(), {&B()}, tov::scenario::Calendar).empty(),
                       "the calendars are synced");
    MakeOneOfEach(A());
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ClearMessages();
  }

  fs::path Table() { return ServerFolder() / tov::os::db::kFileName; }

  void Read(std::string_view input) {
    // Without rows the input begins with the mark's line.
    const size_t mark = input.starts_with(kMessageMark.substr(1)) ? 0 : input.find(kMessageMark);
    if (mark == std::string_view::npos) return;
    const size_t message = mark + (mark == 0 ? kMessageMark.size() - 1 : kMessageMark.size());
    {
      tov::os::db::Connection db(kBusyMs, tov::os::db::kStatementLimitMs);
      try {
        db.Open(Table());
        db.Execute({"delete from calendar", {}});
      } catch (const tov::Error&) {
        return;
      }
      std::string marks = "?";
      for (size_t i = 1; i < kColumnCount; ++i) marks += ", ?";
      for (const std::string& line : tov::SplitAll(input.substr(0, mark), "\n")) {
        if (line.empty()) continue;
        std::vector<Variant> params;
        for (const std::string& field : tov::SplitAll(line, "\t")) params.push_back(FieldValue(field));
        params.resize(kColumnCount, Variant::Null());
        try {
          db.Execute({std::string("insert into calendar (") + kColumns + ") values (" + marks + ")",
                      params});
        } catch (const tov::Error&) {
          // A row the table refuses (a repeated key) is no row of it.
        }
      }
      db.Close();
    }
    Receive(input.substr(message));
  }

  // The table's rows, in the input's form.
  std::string Rows() {
    tov::os::db::Connection db;
    db.Open(Table(), true);
    tov::os::db::Recordset rs = db.Query({std::string("select ") + kColumns + " from calendar", {}});
    std::string out;
    for (; !rs.Eof(); rs.MoveNext()) {
      for (size_t i = 0; i < kColumnCount; ++i)
        out += (i == 0 ? "" : "\t") + FieldText(rs.Field(i));
      out += "\n";
    }
    db.Close();
    return out;
  }

  // The rows with each new appointment PCA sends; the first seed's
  // appointment has the logical identity of one in the table.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    const fs::path messages = to / "messages";
    MakeMore(A());
    RunUntilIdle();
    const int count = TakeMessageSeeds(messages, 0);
    const std::string rows = Rows();
    int seed = 0;
    for (int n = 1; n <= count; ++n) {
      const std::string message = tov::os::testing::ReadFile(messages / ("seed" + std::to_string(n)));
      if (!message.starts_with("APPNEW")) continue;
      tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)),
                                  rows + std::string(kMessageMark.substr(1)) + message);
    }
    fs::remove_all(messages);
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kMessagesPerWorld, &World::Read, data, size);
  return 0;
}
