// What the targets that hand a partner's files to a whole engine share: PCA
// and PCB on the LAN server (the scenario fixture), the input cut into the
// files PCA leaves, and the seed corpus written from what PCA's engine
// writes itself.
//
// A single message is its header file, optionally followed by a line
// "%%item%%" and the item file beside it, and by a line "%%rtf%%" and the
// rich-text body beside it. Several files are each a line
// "%%file NAME%%" and the file's bytes up to the next such line; a name
// that is no plain file name of a few letters, digits, "_" and "." leaves
// its file out.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/protocol/clsProtocolProc.h"
#include "fuzz/FuzzFixture.h"
#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::fuzz {

namespace fs = std::filesystem;
using scenario::Computer;

inline constexpr int32_t kContactKind = 2;
inline constexpr int32_t kListKind = 7;
inline constexpr std::string_view kItemMark = "\n%%item%%\n";
inline constexpr std::string_view kRtfMark = "\n%%rtf%%\n";
inline constexpr std::string_view kFileMark = "%%file ";

struct InputFile {
  std::string name;
  std::string content;
};

inline bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > 40 || name.front() == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  return true;
}

inline std::vector<InputFile> SplitFiles(std::string_view input) {
  std::vector<InputFile> files;
  size_t at = input.starts_with(kFileMark) ? 0 : input.find(std::string("\n") += kFileMark);
  while (at != std::string_view::npos) {
    if (input[at] == '\n') ++at;
    const size_t name_from = at + kFileMark.size();
    const size_t line_end = input.find('\n', name_from);
    if (line_end == std::string_view::npos) break;
    const size_t next = input.find(std::string("\n") += kFileMark, line_end);
    std::string_view name = input.substr(name_from, line_end - name_from);
    if (name.ends_with("%%")) name.remove_suffix(2);
    const size_t end = next == std::string_view::npos ? input.size() : next + 1;
    if (PlainName(name))
      files.push_back({std::string(name), std::string(input.substr(line_end + 1, end - line_end - 1))});
    at = next;
  }
  return files;
}

inline std::string JoinFiles(const std::vector<InputFile>& files) {
  std::string out;
  for (const InputFile& f : files) {
    out.append(kFileMark).append(f.name).append("%%\n").append(f.content);
    if (!f.content.ends_with('\n')) out += '\n';
  }
  return out;
}

// Which kinds the two computers monitor besides calendars and tasks.
struct Kinds {
  bool contacts = false;
  bool notes_and_journal = false;
  bool mail = false;
};

class EngineWorld : public scenario::ScenarioTest {
 public:
  explicit EngineWorld(Kinds kinds) {
    for (scenario::Computer* c : {&A(), &B()}) {
      if (kinds.contacts) scenario::MonitorContacts(*c);
      if (kinds.notes_and_journal) scenario::MonitorNotesAndJournal(*c);
      if (kinds.mail) scenario::MonitorMail(*c);
    }
    StartAll();
    partner_ = B().Partner(A());
    Require(partner_ != nullptr, "the world is set up");
  }
  void TestBody() override {}

  // Every file between the two, their compare folders' too.
  void ClearMessages() {
    for (const fs::path& folder : {MessageFolder(A(), B()), MessageFolder(B(), A())}) {
      for (const fs::path& f : {folder, folder / "Compare"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(f, ec))
          if (entry.is_regular_file()) fs::remove(entry.path(), ec);
      }
    }
  }

  // One message read by PCB as its reading run hands it over. A message may
  // be applied, refused, kept or deleted; what may leave the dispatch is
  // only what the reading run handles (875, 876, 891).
  void Receive(std::string_view input) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d", ++runs_);
    const fs::path folder = MessageFolder(A(), B());
    const size_t item = input.find(kItemMark), rtf = input.find(kRtfMark);
    const auto part = [&](size_t from, std::string_view mark, size_t other) {
      if (from == std::string_view::npos) return std::string_view();
      from += mark.size();
      return input.substr(from, other > from ? other - from : std::string_view::npos);
    };
    os::testing::WriteFile(folder / (std::string(name) + ".txt"),
                           input.substr(0, std::min(item, rtf)));
    if (item != std::string_view::npos)
      os::testing::WriteFile(folder / (std::string(name) + ".msg"), part(item, kItemMark, rtf));
    if (rtf != std::string_view::npos)
      os::testing::WriteFile(folder / (std::string(name) + ".rtf"), part(rtf, kRtfMark, item));
    const std::string path = std::string(scenario::kServerPath) + "\\PCA\\PCB\\" + name + ".txt";
    try {
      B().g().goProtProc->ProcessMessage(path, *partner_);
    } catch (const Error& e) {
      const int32_t n = e.Number();
      if (n != 875 && n != 876 && n != clsProtocolProc::kKeptUnapplied) {
        std::fprintf(stderr, "fuzz: error %d left the dispatch: %s\n", n, e.Description().c_str());
        std::abort();
      }
    }
    RunUntilIdle(5000);
    DebugLog(B());
    ClearMessages();
  }

  // TOVIMER_FUZZ_DEBUG: the computer's main log after each input.
  static void DebugLog(Computer& on) {
    if (!std::getenv("TOVIMER_FUZZ_DEBUG")) return;
    for (const std::string& line : on.Log()) std::fprintf(stderr, "log: %s\n", line.c_str());
  }

  // The files written into the folder, then read by `reader`'s reading run
  // as its timer starts it; the run ends.
  void ReadFiles(std::string_view input, const fs::path& folder, scenario::Computer& reader) {
    ++runs_;
    fs::create_directories(folder);
    for (const InputFile& f : SplitFiles(input)) os::testing::WriteFile(folder / f.name, f.content);
    ReadMessages(reader);
    DebugLog(reader);
    Require(!Busy(), "the reading ends");
    ClearMessages();
  }

  bool Worn(int runs) const { return runs_ >= runs; }

  // The files of a folder, the numbered ones in their order, as an input.
  static std::vector<InputFile> TakeFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<InputFile> files;
    for (const std::string& name : names)
      if (PlainName(name)) files.push_back({name, os::testing::ReadFile(folder / name)});
    return files;
  }

  // Each message waiting from PCA for PCB as a seed of a single message.
  int TakeMessageSeeds(const fs::path& to, int seed) {
    const fs::path folder = MessageFolder(A(), B());
    for (const std::string& name : MessagesWaiting(A(), B())) {
      if (!name.ends_with(".txt") || name.starts_with("z_")) continue;
      std::string text = os::testing::ReadFile(folder / name);
      const fs::path item = folder / (name.substr(0, name.size() - 4) + ".msg");
      if (fs::exists(item)) text += std::string(kItemMark) + os::testing::ReadFile(item);
      const fs::path rtf = folder / (name.substr(0, name.size() - 4) + ".rtf");
      if (fs::exists(rtf)) text += std::string(kRtfMark) + os::testing::ReadFile(rtf);
      os::testing::WriteFile(to / ("seed" + std::to_string(++seed)), text);
    }
    ClearMessages();
    return seed;
  }

  // A new item of the folder, saved as the person leaves it.
  static ol::mapi::Message Make(Computer& on, const ol::mapi::Folder& folder,
                                const ol::testing::Values& values, const Variant& kind = {}) {
    ol::testing::ItemBuilder item = on.world().NewItem(folder, kind);
    for (const auto& [field, value] : values) item.Set(field, value);
    return item.Save();
  }

  // The items a person makes on a computer, one or more of each kind.
  struct Made {
    ol::mapi::Message appointment, series, task, contact, list, note, journal, mail;
  };

  // One of each kind, which a person may make on two computers alike.
  static Made MakeOneOfEach(Computer& on) {
    const ol::testing::Standard& f = on.folders();
    Made m;
    m.appointment = Make(on, f.calendar,
                         {{"Subject", Variant("Lunch")},
                          {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                          {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                          {"Location", Variant("Canteen")}});
    m.task = Make(on, f.tasks,
                  {{"Subject", Variant("Send the invoices")},
                   {"DueDate", Variant(Date::FromParts(2024, 4, 5))}});
    m.contact = Make(on, f.contacts,
                     {{"FullName", Variant("Ann Lee")},
                      {"FileAs", Variant("Lee, Ann")},
                      {"Email1Address", Variant("ann@acme.org")}},
                     Variant(kContactKind));
    m.list = Make(on, f.contacts, {{"DLName", Variant("Family")}}, Variant(kListKind));
    on.world().User().AddMember(m.list, m.contact);
    m.note = Make(on, f.notes, {{"Subject", Variant("Parking")}, {"Body", Variant("Parking\r\nLevel 3")}});
    m.journal = Make(on, f.journal,
                     {{"Subject", Variant("Call Ann")},
                      {"Start", Variant(Date::FromParts(2024, 7, 1, 10, 0))},
                      {"End", Variant(Date::FromParts(2024, 7, 1, 10, 20))}});
    m.mail = Make(on, f.drafts, {{"Subject", Variant("Draft reply")}, {"Body", Variant("not yet")}});
    return m;
  }

  // More of each kind, with what each kind may carry: a series with a
  // changed and a deleted day, a list of a contact and a one-off address,
  // a journal entry linked to a contact, bodies with line breaks.
  static Made MakeMore(Computer& on) {
    const ol::testing::Standard& f = on.folders();
    Made m;
    m.appointment = Make(on, f.calendar,
                         {{"Subject", Variant("Bank holiday")},
                          {"Start", Variant(Date::FromParts(2024, 4, 1))},
                          {"End", Variant(Date::FromParts(2024, 4, 2))},
                          {"AllDayEvent", Variant(true)}});
    m.series = Make(on, f.calendar,
                    {{"Subject", Variant("Standup")},
                     {"Start", Variant(Date::FromParts(2024, 4, 1, 9, 0))},
                     {"End", Variant(Date::FromParts(2024, 4, 1, 9, 15))},
                     {"Location", Variant("Room 4")},
                     {"Categories", Variant("Work, Project X")},
                     {"ReminderSet", Variant(true)},
                     {"Body", Variant("the board, then the week")}});
    const ol::RecurrencePattern p = m.series.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.Interval(1);
    p.DayOfWeekMask(2);
    p.PatternStartDate(Date::FromParts(2024, 4, 1));
    p.Occurrences(6);
    on.world().ChangeOccurrence(m.series, Date::FromParts(2024, 4, 8, 9, 0),
                                {{"Location", Variant("Room 2")}});
    on.world().DeleteOccurrence(m.series, Date::FromParts(2024, 4, 15, 9, 0));
    m.series.Save();
    m.task = Make(on, f.tasks,
                  {{"Subject", Variant("Book the hall")},
                   {"DueDate", Variant(Date::FromParts(2024, 4, 9))},
                   {"PercentComplete", Variant(int32_t{25})}});
    m.contact = Make(on, f.contacts,
                     {{"FullName", Variant("Carl Berg")},
                      {"FileAs", Variant("Berg, Carl")},
                      {"CompanyName", Variant("Acme")},
                      {"Email1Address", Variant("carl@acme.org")},
                      {"BusinessTelephoneNumber", Variant("+49 30 1234 10")},
                      {"BusinessAddressStreet", Variant("Main Street 1\r\nBack house")},
                      {"BusinessAddressCity", Variant("Berlin")},
                      {"Birthday", Variant(Date::FromParts(1980, 5, 3))},
                      {"Categories", Variant("Friends, Work")},
                      {"Body", Variant("met at the fair\r\nlikes tea")}},
                     Variant(kContactKind));
    m.list = Make(on, f.contacts,
                  {{"DLName", Variant("Team")},
                   {"Body", Variant("meets on Monday")},
                   {"Categories", Variant("Work")}},
                  Variant(kListKind));
    on.world().User().AddMember(m.list, m.contact);
    on.world().User().AddOneOffMember(m.list, "Dora", "dora@z.org");
    m.note = Make(on, f.notes,
                  {{"Subject", Variant("Shopping")},
                   {"Body", Variant("Shopping\r\nmilk and a #$# b")},
                   {"Color", Variant(int32_t{3})},
                   {"Categories", Variant("Home")}});
    m.journal = Make(on, f.journal,
                     {{"Subject", Variant("Call Carl")},
                      {"Type", Variant("Phone call")},
                      {"Start", Variant(Date::FromParts(2024, 7, 2, 10, 0))},
                      {"End", Variant(Date::FromParts(2024, 7, 2, 10, 30))},
                      {"Body", Variant("about the offer")}});
    m.journal.Links().Add(m.contact);
    m.journal.Save();
    m.mail = Make(on, f.drafts,
                  {{"Subject", Variant("Offer")},
                   {"To", Variant("carl@acme.org")},
                   {"Body", Variant("nearly done")},
                   {"Importance", Variant(int32_t{2})}});
    return m;
  }

  using scenario::ScenarioTest::A;
  using scenario::ScenarioTest::B;
  using scenario::ScenarioTest::MessageFolder;
  using scenario::ScenarioTest::ReadMessages;
  using scenario::ScenarioTest::RunUntilIdle;

 protected:
  std::shared_ptr<clsComputer> partner_;

 private:
  int runs_ = 0;
};

// The entry points of a target on a world W, which reads `runs` inputs
// through `read` before it is made anew, so that what earlier inputs left
// does not pile up. Worlds are never destroyed at the end: at exit the
// libraries' own statics may be gone first. TOVIMER_FUZZ_SEEDS=<folder>
// has a world write the seed corpus there instead (W::WriteSeeds), and
// ends.
template <typename W>
int Initialize() {
  QuietFixtures();
  if (const char* seeds = std::getenv("TOVIMER_FUZZ_SEEDS")) {
    W().WriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

template <typename W>
void RunOnWorld(int runs, void (W::*read)(std::string_view), const uint8_t* data, size_t size) {
  static W* world = nullptr;
  if (world != nullptr && world->Worn(runs)) {
    delete world;
    world = nullptr;
  }
  if (world == nullptr) world = new W;
  (world->*read)(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace tov::fuzz
