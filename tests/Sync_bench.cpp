// How fast appointments travel between two computers running the whole
// engine, with their profiles in profile files (the store's production
// durability), peer-to-peer and on a LAN server folder:
//   send     from N saved appointments on PCA to N message files for PCB
//            (inspection, data files, messages);
//   receive  from those files to N appointments in PCB's calendar (reading
//            run and import), "RemDataInterval" at its smallest (1 ms);
//   per tick engine time per message at the default interval (100 ms), on a
//            batch of N/10 more appointments into the same calendar: what
//            the host waits for at each tick;
//   compare data  PCB asks for the compare data of its calendar; PCA writes
//            them for its N appointments, all in the period, one file per
//            tick at the smallest "CreateCmpDataInterval" (1 ms); its floor
//            is the same files written as plain files;
//   compare run  PCB works through those compare data of equal calendars,
//            one file per tick at the smallest "CompareInterval" (1 ms); its
//            floor is the same files read and deleted as plain files and N
//            copies saved and removed in a store of their own (the run
//            saves each partner's item as a copy to compare, then removes
//            it);
//   sync data  the sync-data job's first sync of PCA's calendar of N
//            appointments for PCB, from Start to SyncReady, at the smallest
//            "CreateSyncDataInterval" (1 ms); its floor is the same message
//            bytes written as plain files and the N saves (the job marks
//            each item);
//   sync import  PCB's reading run over the files of that first sync, into
//            an empty folder, and into one already holding the same N items
//            without IDs (the ID-clearing pass and the adoption of each
//            item found by its logical ID); its floor is the same files read
//            and deleted as plain files and the N saves;
//   fan-out  on a LAN server: one computer and 20 partners, 1,000
//            appointments sent to all of them; the cost per partner message
//            against the one-partner send;
//   commits  the store commits (syncs to disk) per appointment on each side;
//   floor    measured in the same run: the message bytes written, read back
//            and deleted as plain files, and the same N appointments saved
//            straight into a store of their own. Each side saves N items (the
//            sender stamps its new items with their IDs), so the floor of a
//            phase is its file work plus the N saves.
// On a LAN server folder the calendar metadata database adds statements
// per appointment; their time is reported on its own line.
//
//   tov_sync_bench            N = 1,000 and N = 10,000
//   tov_sync_bench --quick    N = 1,000 only (also TOV_SYNC_BENCH_QUICK=1)
//   tov_sync_bench --peer     peer-to-peer only
//   tov_sync_bench --n N      N appointments only (to profile one size)
//   tov_sync_bench --sync-data  the sync-data phase only
//   tov_sync_bench --no-sync-data  every phase but the sync data
//   tov_sync_bench --no-fan-out  without the fan-out row
//   tov_sync_bench --server   on a LAN server only
//   tov_sync_bench --fan-out  the fan-out row only
//   tov_sync_bench --kind K   appointments (the default), contacts, tasks,
//            distlists, notes, journal or mail: send, receive, sync data and
//            sync import of that kind (the compare phases and the per-tick
//            row for appointments only; contacts and distribution lists:
//            send and receive)
//   tov_sync_bench --send-receive  the send and receive rows only
//   tov_sync_bench --kind mail  large mails (a 1 MB attachment each; N =
//            1,000, 100 with --quick) and small ones (a few kilobytes; N =
//            1,000 and 10,000, 1,000 with --quick), send and receive; it also
//            prints the bytes handed to write calls per mail in each phase
//            against the mail's item file, the resident memory's growth, and
//            the heap's growth less the stores' records and the benchmark's
//            copy of the message files: what the engine keeps
//   tov_sync_bench --kind mail --large  the large mails only
//   tov_sync_bench --kind mail --small  the small mails only
//   tov_sync_bench --one-change  one change in a full folder (N = 1,000 and
//            10,000, peer-to-peer), send and receive, for every kind (or the
//            kind given): the CPU of one change, averaged over 20
//            (TOV_SYNC_BENCH_CHANGES=K: over K, to profile)
//
// The engines run on the manual clock: timer intervals cost no wall time,
// only the work done at each tick does.
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "platform/ol/Props.h"
#include "platform/os/Database.h"
#include "platform/os/Syncs.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;

struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = Cpu();

  static double Cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  double Wall() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  double CpuSpent() const { return Cpu() - cpu; }
};

struct Spent {
  double wall = 0;
  double cpu = 0;
};

Spent Since(const Clock& c) { return {c.Wall(), c.CpuSpent()}; }

double MetaDbSeconds() { return static_cast<double>(os::db::ProcessUsage().nanoseconds) * 1e-9; }

// A body of a few hundred characters, different for each item.
std::string BodyOf(int i) {
  std::string body = "Agenda for meeting " + std::to_string(i) + ":\r\n";
  const char* lines[] = {"1. Minutes of the last meeting and the actions still open.\r\n",
                         "2. The budget for the next quarter, travel included.\r\n",
                         "3. Staffing of the spring projects; who covers the holidays.\r\n",
                         "4. Anything else; bring the printed drawings and the figures.\r\n",
                         "Dial-in: see the invitation. Room booked until noon.\r\n"};
  for (int k = 0; k < 5; ++k) body += lines[(i + k) % 5];
  return body;
}

// The i-th appointment of the mix: every third a weekly series with one
// occurrence moved, all with a body, categories and a reminder.
void SaveAppointment(ol::testing::OutlookWorld& world, const ol::mapi::Folder& calendar, int i) {
  static const char* const kCategories[] = {"Work", "Work, Project X", "Private", "Travel, Work"};
  // From the Monday after the LAN clock's start (1 March 2024): reminders
  // lie ahead, as in a working calendar.
  const Date day = Date::FromParts(2024, 3, 4).AddDays(i % 365);
  const Date start = day.AddSeconds((8 + i % 9) * 3600 + (i % 4) * 900);
  ol::testing::ItemBuilder item = world.NewItem(calendar);
  item.Set("Subject", Variant("Meeting " + std::to_string(i)))
      .Set("Start", Variant(start))
      .Set("End", Variant(start.AddSeconds(45 * 60)))
      .Set("Location", Variant("Room " + std::to_string(i % 40)))
      .Set("Body", Variant(BodyOf(i)))
      .Set("Categories", Variant(kCategories[i % 4]))
      .Set("BusyStatus", Variant(int32_t{2}))
      .Set("ReminderSet", Variant(true))
      .Set("ReminderMinutesBeforeStart", Variant(int32_t{15}));
  const ol::mapi::Message saved = item.Save();
  if (i % 3 != 0) return;
  const ol::RecurrencePattern p = saved.GetRecurrencePattern();
  p.RecurrenceType(1);
  p.Interval(1);
  p.DayOfWeekMask(1 << (start.Weekday() - 1));
  p.PatternStartDate(day);
  p.Occurrences(10);
  const Date moved = start.AddDays(14);
  world.ChangeOccurrence(saved, moved,
                         {{"Start", Variant(moved.AddSeconds(3600))},
                          {"End", Variant(moved.AddSeconds(3600 + 45 * 60))},
                          {"Location", Variant("Room 99")}});
  saved.Save();
}

// A note of a few hundred characters in one of the five colours.
void SaveNote(ol::testing::OutlookWorld& world, const ol::mapi::Folder& notes, int i) {
  static const char* const kCategories[] = {"Work", "Home", "Work, Ideas", "Shopping"};
  world.NewItem(notes)
      .Set("Subject", Variant("Note " + std::to_string(i)))
      .Set("Body", Variant("Note " + std::to_string(i) + "\r\n" + BodyOf(i)))
      .Set("Color", Variant(int32_t{i % 5}))
      .Set("Categories", Variant(kCategories[i % 4]))
      .Save();
}

// A journal entry with a type, companies and a body.
void SaveJournal(ol::testing::OutlookWorld& world, const ol::mapi::Folder& journal, int i) {
  static const char* const kTypes[] = {"Phone call", "Meeting", "E-mail Message", "Conversation"};
  const Date start =
      Date::FromParts(2024, 3, 4).AddDays(i % 365).AddSeconds((8 + i % 9) * 3600 + (i % 4) * 900);
  world.NewItem(journal)
      .Set("Subject", Variant("Call " + std::to_string(i)))
      .Set("Start", Variant(start))
      .Set("End", Variant(start.AddSeconds(20 * 60)))
      .Set("Type", Variant(kTypes[i % 4]))
      .Set("Companies", Variant("Acme; Brick Ltd " + std::to_string(i % 50)))
      .Set("ContactNames", Variant("Ann Berg"))
      .Set("Categories", Variant("Work"))
      .Set("Body", Variant(BodyOf(i)))
      .Save();
}

// The attachment of a large mail (a file on the real disk); none for the
// small mails.
std::string g_attachment;

// A mail from outside of a few kilobytes, with the large mix's attachment.
void SaveMail(ol::testing::OutlookWorld& world, const ol::mapi::Folder& folder, int i) {
  std::string body;
  for (int k = 0; k < 10; ++k) body += BodyOf(i + k);
  const Date sent = Date::FromParts(2024, 2, 1).AddSeconds(i * 60);
  const ol::mapi::Message saved =
      world.NewItem(folder)
          .Set("Subject", Variant("Figures " + std::to_string(i)))
          .Set("Body", Variant(body))
          .Tag(0x0C1A001E, Variant("Ann Sender"))
          .Tag(0x00390040, Variant(sent))
          .Tag(ol::tag::kDeliveryTime, Variant(sent))
          .Tag(0x1035001E, Variant("<figures-" + std::to_string(i) + "@example.com>"))
          .Save();
  if (g_attachment.empty()) return;
  saved.Attachments().Add(g_attachment, 1, 0, "Figures.pdf");
  saved.Save();
}

// The i-th contact of the mix. With its notes each goes whole, as its item
// file.
void SaveContact(ol::testing::OutlookWorld& world, const ol::mapi::Folder& contacts, int i) {
  static const char* const kCategories[] = {"Business", "Friends", "Business, Club", "Family"};
  const std::string n = std::to_string(i);
  ol::testing::ItemBuilder item = world.NewItem(contacts);
  item.Set("FirstName", Variant("Anna" + n))
      .Set("LastName", Variant("Berg"))
      .Set("FileAs", Variant("Berg, Anna" + n))
      .Set("CompanyName", Variant("Company " + std::to_string(i % 50)))
      .Set("Email1Address", Variant("anna" + n + "@example.org"))
      .Set("BusinessTelephoneNumber", Variant("+49 30 100 " + n))
      .Set("HomeTelephoneNumber", Variant("+49 30 200 " + n))
      .Set("MobileTelephoneNumber", Variant("+49 170 300 " + n))
      .Set("BusinessAddressStreet", Variant("Main Street " + std::to_string(1 + i % 200)))
      .Set("BusinessAddressCity", Variant("Berlin"))
      .Set("BusinessAddressPostalCode", Variant("10115"))
      .Set("HomeAddressStreet", Variant("Garden Lane " + std::to_string(1 + i % 90)))
      .Set("HomeAddressCity", Variant("Potsdam"))
      .Set("Categories", Variant(kCategories[i % 4]))
      .Set("Body", Variant(BodyOf(i)));
  if (i % 3 == 0)
    item.Set("Birthday", Variant(Date::FromParts(1950 + i % 50, 1 + i % 12, 1 + i % 28)));
  item.Save();
}

// The i-th task: a due date, a priority, a share done, a body.
void SaveTask(ol::testing::OutlookWorld& world, const ol::mapi::Folder& tasks, int i) {
  world.NewItem(tasks)
      .Set("Subject", Variant("Task " + std::to_string(i)))
      .Set("DueDate", Variant(Date::FromParts(2024, 3, 4).AddDays(i % 365)))
      .Set("Importance", Variant(int32_t{i % 3}))
      .Set("PercentComplete", Variant(int32_t{(i % 5) * 25}))
      .Set("Categories", Variant(i % 2 ? "Work" : "Home"))
      .Set("Body", Variant(BodyOf(i)))
      .Save();
}

// The i-th distribution list, with its notes.
void SaveDistList(ol::testing::OutlookWorld& world, const ol::mapi::Folder& contacts, int i) {
  world.NewItem(contacts, 7)
      .Set("DLName", Variant("List " + std::to_string(i)))
      .Set("Categories", Variant("Work"))
      .Set("Body", Variant(BodyOf(i)))
      .Save();
}

// What a run moves: the folder, how an item is made, and the message types
// of a new item and of a first sync's item.
struct Kind {
  std::string name;
  ScenarioTest::FolderPick pick;
  void (*save)(ol::testing::OutlookWorld&, const ol::mapi::Folder&, int);
  std::string new_type, sync_type;
};

const Kind kAppointments{"appointments", Calendar, SaveAppointment, "APPNEW", "SYNAPP"};
const Kind kContacts{"contacts", Contacts, SaveContact, "CNTNEW", "SYNCNT"};
const Kind kTasks{"tasks", Tasks, SaveTask, "APPNEW", "SYNAPP"};
const Kind kDistLists{"distlists", Contacts, SaveDistList, "DLINEW", "SYNDLI"};
const Kind kNotes{"notes", Notes, SaveNote, "NTENEW", "SYNNTE"};
const Kind kJournal{"journal", Journal, SaveJournal, "JOUNEW", "SYNJOU"};
ol::mapi::Folder Projects(const ol::testing::Standard& s) { return s.projects; }
const Kind kMail{"mail", Projects, SaveMail, "MAINEW", "SYNMAI"};

// Only the send and the receive are measured.
bool g_send_receive_only = false;

// The bytes this process has handed to write calls so far.
int64_t BytesWritten() {
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// Resident memory in kilobytes.
int64_t ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6);
  return -1;
}

// The bytes the allocator has handed out and not had back, all arenas.
int64_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// A file's bytes, in a string of their size.
std::string ReadBytes(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Where PCB stands when the sync data reach it: no sync import, an empty
// folder, or one holding the same items without IDs.
enum class Import { kNone, kEmpty, kHeld };

struct Figures {
  int n = 0;
  Spent send, receive, floor_write, floor_read, floor_store;
  Spent compare, floor_compare;
  Spent compare_run, floor_compare_run;
  double per_tick_ms = 0;  // engine time per message at the default interval
  double per_tick_cpu_ms = 0;    // of which CPU
  double per_tick_commits = 0;   // PCB's store commits per message there
  int per_tick_messages = 0;
  Spent sync_data, sync_import;
  int64_t wchar_send = 0, wchar_receive = 0;  // bytes handed to write calls
  // Resident memory at the start and after the receive, the second also
  // after the allocator gave its free pages back; the heap in use at both;
  // the heap the floor's store took for its N saves.
  int64_t rss_start_kb = 0, rss_end_kb = 0, rss_trimmed_kb = 0;
  int64_t heap_start = 0, heap_end = 0, floor_store_heap = 0;
  size_t item_files = 0, item_file_bytes = 0;     // the messages' item files
  double metadb_send = 0, metadb_receive = 0;     // seconds in the metadata database
  int64_t commits_send = 0, commits_receive = 0;  // store commits, sender and reader
  int64_t syncs_send = 0, syncs_receive = 0;      // every sync to disk of the process
  size_t message_files = 0, message_bytes = 0;
  bool ok = true;
};

class SyncRun : public ScenarioTest {
 public:
  SyncRun(Mode mode, const Kind& kind) : ScenarioTest(mode), kind_(kind) {}
  void TestBody() override {}

  Figures Run(int n) {
    Figures f;
    f.n = n;
    Settings();
    StartAll();
    SyncFolder(A(), {&B()}, kind_.pick);
    RunUntilIdle();
    if (!Check("setup", f)) return f;
    malloc_trim(0);
    f.rss_start_kb = ResidentKb();
    f.heap_start = HeapInUse();

    for (int i = 0; i < n; ++i) kind_.save(A().world(), kind_.pick(A().folders()), i);
    double db = MetaDbSeconds();
    int64_t commits = A().world().store()->DiskCommits();
    int64_t written = BytesWritten();
    int64_t syncs = os::SyncsToDisk();
    Clock send;
    RunUntilIdle(86400000);
    f.send = Since(send);
    f.syncs_send = os::SyncsToDisk() - syncs;
    f.wchar_send = BytesWritten() - written;
    f.metadb_send = MetaDbSeconds() - db;
    f.commits_send = A().world().store()->DiskCommits() - commits;
    const size_t sent = NewMessages();
    if (sent != static_cast<size_t>(n))
      Fail(f, std::to_string(sent) + " " + kind_.new_type + " messages sent");
    if (!Check("send", f)) return f;

    // The bytes of every message file, for the floor.
    std::vector<std::pair<std::string, std::string>> files = Waiting(f);

    db = MetaDbSeconds();
    commits = B().world().store()->DiskCommits();
    written = BytesWritten();
    syncs = os::SyncsToDisk();
    Clock receive;
    Read(B());
    f.receive = Since(receive);
    f.syncs_receive = os::SyncsToDisk() - syncs;
    f.wchar_receive = BytesWritten() - written;
    f.metadb_receive = MetaDbSeconds() - db;
    f.commits_receive = B().world().store()->DiskCommits() - commits;
    const size_t got = Items(kind_.pick(B().folders())).size();
    if (got != static_cast<size_t>(n)) Fail(f, std::to_string(got) + " items on PCB");
    if (!MessagesWaiting(A(), B()).empty()) Fail(f, "messages left unread");
    if (!Check("receive", f)) return f;
    f.rss_end_kb = ResidentKb();
    malloc_trim(0);
    f.rss_trimmed_kb = ResidentKb();
    f.heap_end = HeapInUse();
    if (&kind_ != &kAppointments || g_send_receive_only) {
      Floor(files, f);
      ExpectNoUnprovokedErrors();
      Check("logs", f);
      return f;
    }

    // Compare data of the whole calendar, as PCB's request asks for them.
    B().g()
        .gofldmon->GetFldWrapper(B().folders().calendar, true)
        ->SetHiddenMsgValue("CompareParams", "now=60");
    B().g().gofldmon->AskCompsForCompareData(B().folders().calendar, nullptr);
    A().g().settings.CreateCmpDataInterval = 1;
    Clock compare;
    Read(A());
    f.compare = Since(compare);
    const fs::path compare_dir = MessageFolder(A(), B()) / "Compare";
    std::vector<std::pair<std::string, std::string>> compare_files;
    size_t compare_items = 0;
    for (const auto& entry : fs::directory_iterator(compare_dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      compare_files.emplace_back(entry.path().filename().string(),
                                 std::string(std::istreambuf_iterator<char>(in), {}));
      if (compare_files.back().second.starts_with("CMPAPP")) ++compare_items;
    }
    if (compare_items != static_cast<size_t>(n))
      Fail(f, std::to_string(compare_items) + " compare files written");
    if (!Check("compare data", f)) return f;
    {
      const fs::path dir = tmp_.path() / "floor_compare";
      fs::create_directories(dir);
      Clock write;
      for (const auto& [name, bytes] : compare_files) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      f.floor_compare = Since(write);
    }

    // PCB's compare run over them: the calendars are equal, nothing changes.
    B().g().settings.CompareInterval = 1;
    Clock compare_run;
    Read(B());
    f.compare_run = Since(compare_run);
    for (const auto& [name, bytes] : compare_files)
      if (fs::exists(compare_dir / name)) Fail(f, "compare file " + name + " left");
    if (Items(B().folders().calendar).size() != static_cast<size_t>(n))
      Fail(f, "the compare run changed PCB's calendar");
    if (!Check("compare run", f)) return f;
    CompareRunFloor(compare_files, f);

    // The default interval: the same work per tick, the host waiting at each.
    B().g().settings.RemDataInterval = 100;
    f.per_tick_messages = std::max(n / 10, 1);
    for (int i = n; i < n + f.per_tick_messages; ++i)
      SaveAppointment(A().world(), A().folders().calendar, i);
    RunUntilIdle(86400000);
    const int64_t tick_commits = B().world().store()->DiskCommits();
    Clock ticks;
    Read(B());
    f.per_tick_ms = ticks.Wall() * 1000.0 / f.per_tick_messages;
    f.per_tick_cpu_ms = ticks.CpuSpent() * 1000.0 / f.per_tick_messages;
    f.per_tick_commits =
        static_cast<double>(B().world().store()->DiskCommits() - tick_commits) / f.per_tick_messages;
    const size_t all = Items(B().folders().calendar).size();
    if (all != static_cast<size_t>(n + f.per_tick_messages))
      Fail(f, std::to_string(all) + " appointments on PCB after the second batch");
    if (!Check("receive at the default interval", f)) return f;

    Floor(files, f);
    ExpectNoUnprovokedErrors();
    Check("logs", f);
    return f;
  }

  // One change in a full folder: PCA's folder of N items, all on PCB; then,
  // `changes` times, the person edits one item on PCA, PCA sends it and PCB
  // reads it. The CPU of one change, send and receive, on average.
  Spent RunOneChange(int n, int changes, Figures& f) {
    f.n = n;
    Settings();
    StartAll();
    SyncFolder(A(), {&B()}, kind_.pick);
    RunUntilIdle();
    for (int i = 0; i < n; ++i) kind_.save(A().world(), kind_.pick(A().folders()), i);
    RunUntilIdle(86400000);
    Read(B());
    if (Items(kind_.pick(B().folders())).size() != static_cast<size_t>(n))
      Fail(f, "PCB does not hold the folder");
    if (!Check("setup", f)) return {};
    const std::vector<ol::mapi::Message> items = Items(kind_.pick(A().folders()));
    std::fprintf(stderr, "%s, N = %d: the folder is on both; %d changes ...\n", kind_.name.c_str(),
                 n, changes);
    Spent spent;
    for (int k = 0; k < changes; ++k) {
      const ol::mapi::Message& item = items[static_cast<size_t>(k) * items.size() / changes];
      A().world().User().Edit(item, {{"Body", Variant("Changed " + std::to_string(k))}});
      // The benchmark's own look at the message folder stays out of the
      // figures: it lists a folder that held the whole set-up.
      Clock send;
      RunUntilIdle(86400000);
      const Spent sent = Since(send);
      if (MessagesWaiting(A(), B()).empty()) Fail(f, "the change was not sent");
      Clock receive;
      Read(B());
      const Spent read = Since(receive);
      spent.wall += (sent.wall + read.wall) / changes;
      spent.cpu += (sent.cpu + read.cpu) / changes;
      if (!MessagesWaiting(A(), B()).empty()) Fail(f, "the change was not read");
      if (!Check("one change", f)) return {};
    }
    std::fprintf(stderr, "%s, N = %d: the changes are done\n", kind_.name.c_str(), n);
    ExpectNoUnprovokedErrors();
    Check("logs", f);
    return spent;
  }

  // The folder's first sync: PCA's folder of N items, not synced yet,
  // written for PCB by the sync-data job as the wizard starts it; then,
  // unless `import` is kNone, PCB's reading run over it.
  Figures RunSyncData(int n, Import import) {
    Figures f;
    f.n = n;
    Settings();
    for (int i = 0; i < n; ++i) kind_.save(A().world(), kind_.pick(A().folders()), i);
    if (import == Import::kHeld)
      for (int i = 0; i < n; ++i) kind_.save(B().world(), kind_.pick(B().folders()), i);
    StartAll();
    A().g().settings.CreateSyncDataInterval = 1;
    RunUntilIdle();
    if (!MessagesWaiting(A(), B()).empty()) Fail(f, "messages before the sync data");
    if (!Check("setup", f)) return f;

    Clock job;
    const auto page =
        StartFolderSync(A(), {.folders = {kind_.pick(A().folders())}, .computers = {&B()}});
    RunUntilSyncDataDone(A(), 86400000);
    f.sync_data = Since(job);
    CloseSyncWizard(A());
    if (page->ready_calls != 1 || page->errors) Fail(f, "the job did not end well");
    std::vector<std::pair<std::string, std::string>> files;
    size_t items = 0;
    for (const std::string& name : MessagesWaiting(A(), B())) {
      std::ifstream in(MessageFolder(A(), B()) / name, std::ios::binary);
      files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
      f.message_bytes += files.back().second.size();
      if (name.ends_with(".txt") && files.back().second.starts_with(kind_.sync_type)) ++items;
    }
    f.message_files = files.size();
    if (items != static_cast<size_t>(n))
      Fail(f, std::to_string(items) + " " + kind_.sync_type + " messages");
    if (!Check("sync data", f)) return f;

    if (import != Import::kNone) {
      Clock read;
      Read(B());
      f.sync_import = Since(read);
      const std::vector<ol::mapi::Message> got = Items(kind_.pick(B().folders()));
      if (got.size() != static_cast<size_t>(n))
        Fail(f, std::to_string(got.size()) + " items on PCB after the sync import");
      if (!MessagesWaiting(A(), B()).empty()) Fail(f, "sync data left unread");
      // Every item took PCA's ID: none went back as PCB's own.
      std::set<std::string> ids;
      for (const ol::mapi::Message& item : got) {
        const std::string id = B().g().gofldmon->GetItemID(item);
        if (!id.starts_with("PCA_") || !ids.insert(id).second) {
          Fail(f, "an item on PCB with the ID \"" + id + "\"");
          break;
        }
      }
      if (!Check("sync import", f)) return f;
    }

    Floor(files, f);
    ExpectNoUnprovokedErrors();
    Check("logs", f);
    return f;
  }

 private:
  // Both computers monitor the kind's folders; PCB reads one message per
  // tick at the smallest interval.
  void Settings() {
    for (Computer* c : {&A(), &B()}) {
      if (&kind_ == &kNotes || &kind_ == &kJournal) MonitorNotesAndJournal(*c);
      if (&kind_ == &kMail) MonitorMail(*c);
      if (&kind_ == &kContacts || &kind_ == &kDistLists) MonitorContacts(*c);
    }
    SetSetting(B(), "RemDataInterval", 1);
  }

  // The new-item messages waiting, by the first field of each header file.
  size_t NewMessages() {
    size_t count = 0;
    for (const std::string& name : MessagesWaiting(A(), B())) {
      if (!name.ends_with(".txt")) continue;
      std::ifstream in(MessageFolder(A(), B()) / name, std::ios::binary);
      std::string type(6, '\0');
      in.read(type.data(), 6);
      if (type == kind_.new_type) ++count;
    }
    return count;
  }

  // The messages waiting for PCB with their bytes; the item files (all but
  // the header files) counted apart.
  std::vector<std::pair<std::string, std::string>> Waiting(Figures& f) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : MessagesWaiting(A(), B())) {
      files.emplace_back(name, ReadBytes(MessageFolder(A(), B()) / name));
      f.message_bytes += files.back().second.size();
      if (!name.ends_with(".txt")) {
        ++f.item_files;
        f.item_file_bytes += files.back().second.size();
      }
    }
    f.message_files = files.size();
    return files;
  }

  // The reading run as the reading timer starts it, until it is done.
  void Read(Computer& reader) {
    reader.g().timers().StartTimer("startGetRemData", 2);
    RunUntilIdle(86400000);
  }

  void Floor(const std::vector<std::pair<std::string, std::string>>& files, Figures& f) {
    const fs::path dir = tmp_.path() / "floor";
    fs::create_directories(dir);
    Clock write;
    for (const auto& [name, bytes] : files) {
      std::ofstream out(dir / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    f.floor_write = Since(write);
    Clock read;
    size_t total = 0;
    for (const auto& [name, bytes] : files) {
      std::ifstream in(dir / name, std::ios::binary);
      total += std::string(std::istreambuf_iterator<char>(in), {}).size();
      fs::remove(dir / name);
    }
    f.floor_read = Since(read);
    if (total != f.message_bytes) Fail(f, "the floor read back other bytes");

    os::Machine& machine = lan_.AddMachine({.name = "PCF"});
    ol::testing::OutlookWorld world(machine,
                                    ol::testing::OutlookWorld::Options{.in_memory = false});
    const ol::testing::Standard s = world.StandardProfile();
    const int64_t heap = HeapInUse();
    Clock store;
    for (int i = 0; i < f.n; ++i) kind_.save(world, kind_.pick(s), i);
    f.floor_store = Since(store);
    f.floor_store_heap = HeapInUse() - heap;
  }

  // The compare run's file work as plain files, and N copies saved and
  // removed in a store of their own.
  void CompareRunFloor(const std::vector<std::pair<std::string, std::string>>& files, Figures& f) {
    const fs::path dir = tmp_.path() / "floor_compare_run";
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) {
      std::ofstream out(dir / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    os::Machine& machine = lan_.AddMachine({.name = "PCG"});
    ol::testing::OutlookWorld world(machine,
                                    ol::testing::OutlookWorld::Options{.in_memory = false});
    const ol::testing::Standard s = world.StandardProfile();
    Clock floor;
    for (const auto& [name, bytes] : files) {
      std::ifstream in(dir / name, std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(in), {}).size() != bytes.size())
        Fail(f, "the compare run's floor read back other bytes");
      in.close();
      fs::remove(dir / name);
    }
    for (int i = 0; i < f.n; ++i) {
      const ol::mapi::Message copy = world.NewItem(s.calendar)
                                         .Set("Subject", Variant("Copy " + std::to_string(i)))
                                         .Set("Body", Variant(BodyOf(i)))
                                         .Save();
      copy.Delete();
    }
    f.floor_compare_run = Since(floor);
  }

  static void Fail(Figures& f, const std::string& why) {
    std::fprintf(stderr, "tov_sync_bench: %s\n", why.c_str());
    f.ok = false;
  }

  bool Check(const char* phase, Figures& f) {
    if (HasFailure()) Fail(f, std::string("failures in ") + phase);
    return f.ok;
  }

  const Kind& kind_;
};

// One computer and its partners on a LAN server: PCA's send of n new
// appointments to all of them.
class FanOutRun : public ScenarioTest {
 public:
  explicit FanOutRun(int partners) : ScenarioTest(Mode::kServer) {
    for (int i = 2; i <= partners; ++i) {
      char name[16], id[16];
      std::snprintf(name, sizeof name, "PC%02d", i);
      std::snprintf(id, sizeof id, "L%03d", i + 1);
      AddComputer(name, id);
      others_.push_back(name);
    }
  }
  void TestBody() override {}

  // Seconds of PCA's send; negative when it failed.
  double Send(int n) {
    StartAll();
    std::vector<Computer*> partners{&B()};
    for (const std::string& name : others_) partners.push_back(&Get(name));
    SyncFolder(A(), partners, [](const ol::testing::Standard& s) { return s.calendar; });
    RunUntilIdle();
    for (int i = 0; i < n; ++i) SaveAppointment(A().world(), A().folders().calendar, i);
    Clock send;
    RunUntilIdle(86400000);
    const double seconds = send.Wall();
    for (Computer* partner : partners) {
      // The new-appointment messages, by the first field of each header
      // file: the folder's own sync messages may wait there too.
      size_t headers = 0;
      for (const std::string& name : MessagesWaiting(A(), *partner)) {
        if (!name.ends_with(".txt")) continue;
        std::ifstream in(MessageFolder(A(), *partner) / name, std::ios::binary);
        std::string type(6, '\0');
        in.read(type.data(), 6);
        headers += type == "APPNEW";
      }
      if (headers != static_cast<size_t>(n)) {
        std::fprintf(stderr, "tov_sync_bench: %zu APPNEW messages for %s\n", headers,
                     partner->Name().c_str());
        return -1;
      }
    }
    ExpectNoUnprovokedErrors();
    return HasFailure() ? -1 : seconds;
  }

 private:
  std::vector<std::string> others_;
};

struct Row {
  std::string phase;
  int n;
  double seconds;
  double cpu;
  double floor;  // 0: none
};

// The rows and lines of a run, each also printed as soon as it is measured:
// a run cut short keeps what it measured.
struct Rows : std::vector<Row> {
  void push_back(const Row& r) {
    std::vector<Row>::push_back(r);
    std::fprintf(stderr, "row: %s, N = %d: %.3f s, %.3f s cpu, floor %.3f s\n", r.phase.c_str(),
                 r.n, r.seconds, r.cpu, r.floor);
  }
};
struct Lines : std::vector<std::string> {
  void push_back(const std::string& line) {
    std::vector<std::string>::push_back(line);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
};

void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n%-44s %7s %9s %9s %10s %8s %9s\n", "phase", "N", "seconds", "cpu s", "items/s",
              "/floor", "10k/1k");
  for (const Row& r : rows) {
    std::string ratio = "-";
    for (const Row& other : rows)
      if (r.n == 10000 && other.n == 1000 && other.phase == r.phase && other.seconds > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", r.seconds / other.seconds);
        ratio = buf;
      }
    char floor[32] = "-";
    if (r.floor > 0) std::snprintf(floor, sizeof floor, "%.2f", r.seconds / r.floor);
    std::printf("%-44s %7d %9.3f %9.3f %10.0f %8s %9s\n", r.phase.c_str(), r.n, r.seconds, r.cpu,
                r.seconds > 0 ? r.n / r.seconds : 0.0, floor, ratio.c_str());
  }
}

}  // namespace
}  // namespace tov::scenario

int main(int argc, char** argv) {
  using namespace tov::scenario;
  bool quick =
      std::getenv("TOV_SYNC_BENCH_QUICK") && std::strcmp(std::getenv("TOV_SYNC_BENCH_QUICK"), "0");
  bool peer = true, server = true;
  bool sync_data_only = false;
  bool sync_data = true;
  bool fan_out = true, fan_out_only = false;
  const Kind* kind = &kAppointments;
  int only = 0;
  bool large_mails = true, small_mails = true;
  bool one_change = false, kind_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--peer") == 0) {
      server = false;
      fan_out = false;
    } else if (std::strcmp(argv[i], "--server") == 0) {
      peer = false;
    } else if (std::strcmp(argv[i], "--sync-data") == 0) {
      sync_data_only = true;
      fan_out = false;
    } else if (std::strcmp(argv[i], "--no-sync-data") == 0) {
      sync_data = false;
    } else if (std::strcmp(argv[i], "--send-receive") == 0) {
      g_send_receive_only = true;
      sync_data = false;
      fan_out = false;
    } else if (std::strcmp(argv[i], "--no-fan-out") == 0) {
      fan_out = false;
    } else if (std::strcmp(argv[i], "--fan-out") == 0) {
      fan_out_only = true;
    } else if (std::strcmp(argv[i], "--large") == 0) {
      small_mails = false;
    } else if (std::strcmp(argv[i], "--small") == 0) {
      large_mails = false;
    } else if (std::strcmp(argv[i], "--one-change") == 0) {
      one_change = true;
    } else if (std::strcmp(argv[i], "--n") == 0 && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
      kind_given = true;
      const std::string name = argv[++i];
      kind = nullptr;
      for (const Kind* k :
           {&kAppointments, &kContacts, &kTasks, &kDistLists, &kNotes, &kJournal, &kMail})
        if (k->name == name) kind = k;
      if (!kind) {
        std::fprintf(stderr, "%s: no kind \"%s\" (appointments, contacts, tasks, distlists, notes, journal, "
                     "mail)\n", argv[0],
                     name.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--peer | --server] [--sync-data] [--no-sync-data] "
                   "[--no-fan-out | --fan-out] [--send-receive] [--n N] [--kind K] "
                   "[--large | --small] [--one-change]\n",
                   argv[0]);
      return 2;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  setenv("TOVIMER_UI", "headless", 0);
  if (one_change) {
    const int changes = std::getenv("TOV_SYNC_BENCH_CHANGES")
                            ? std::max(1, std::atoi(std::getenv("TOV_SYNC_BENCH_CHANGES")))
                            : 20;
    std::vector<int> ns = {1000};
    if (!quick) ns.push_back(10000);
    if (only > 0) ns = {only};
    Rows rows;
    Lines ratios;
    bool ok = true;
    std::vector<const Kind*> kinds = {&kAppointments, &kContacts, &kNotes, &kJournal, &kMail};
    if (kind_given) kinds = {kind};
    for (const Kind* k : kinds) {
      std::map<int, double> cpu;
      for (const int n : ns) {
        std::fprintf(stderr, "%s, one change, N = %d ...\n", k->name.c_str(), n);
        Figures f;
        Spent s;
        {
          SyncRun run(ScenarioTest::Mode::kPeer, *k);
          s = run.RunOneChange(n, changes, f);
        }
        if (!f.ok) {
          ok = false;
          continue;
        }
        rows.push_back(
            {k->name + ", peer-to-peer: one change, send + receive", n, s.wall, s.cpu, 0});
        cpu[n] = s.cpu;
      }
      if (cpu.count(1000) && cpu.count(10000) && cpu[1000] > 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s, one change: %.2f ms CPU at 1,000, %.2f ms at 10,000: %.2f times (at "
                      "most 1.5)",
                      k->name.c_str(), cpu[1000] * 1000.0, cpu[10000] * 1000.0,
                      cpu[10000] / cpu[1000]);
        ratios.push_back(text);
      }
    }
    PrintTable(rows);
    std::printf("\n");
    for (const std::string& l : ratios) std::printf("%s\n", l.c_str());
    return ok ? 0 : 1;
  }
  // The fan-out row is about appointments.
  if (kind != &kAppointments) fan_out = false;
  // Mail has no sync-data rows.
  if (kind == &kMail || kind == &kContacts || kind == &kDistLists) sync_data = false;

  // Each run: a label, N, and for mail whether the mails carry the 1 MB
  // attachment.
  struct Size {
    int n;
    bool large;
  };
  std::vector<Size> sizes = {{1000, false}};
  if (!quick) sizes.push_back({10000, false});
  if (only > 0) sizes = {{only, false}};
  const fs::path attachment =
      fs::temp_directory_path() / ("tov_sync_bench_" + std::to_string(getpid()) + ".pdf");
  if (kind == &kMail && !small_mails) sizes.clear();
  if (kind == &kMail && large_mails) {
    const int large = only > 0 ? only : quick ? 100 : 1000;
    sizes.insert(sizes.begin(), {large, true});
    std::fprintf(stderr,
                 "The large mails need some %.1f GB of disk for the item files, both stores and "
                 "the floor.\n",
                 large * 5.0 / 1000.0);
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    std::ofstream(attachment, std::ios::binary) << bytes;
  }
  Rows rows;
  Lines per_tick;
  double lan_send_per_message = 0;  // seconds, one partner, N = 1,000
  bool ok = true;
  char line[400];
  for (const auto mode : {ScenarioTest::Mode::kPeer, ScenarioTest::Mode::kServer}) {
    if (fan_out_only) break;
    if (mode == ScenarioTest::Mode::kPeer ? !peer : !server) continue;
    std::string name = mode == ScenarioTest::Mode::kPeer ? "peer-to-peer" : "LAN server";
    if (kind != &kAppointments) name = kind->name + ", " + name;
    for (const Size& size : sizes) {
      const int n = size.n;
      g_attachment = size.large ? attachment.string() : std::string();
      const std::string label = kind == &kMail ? name + (size.large ? ", large" : ", small") : name;
      std::fprintf(stderr, "%s, N = %d ...\n", label.c_str(), n);
      // Appointments: the sync data with PCB's import into an empty
      // calendar, then into one holding them; notes: into a folder holding
      // them (the search by colour and text); journal: into an empty one.
      std::vector<Import> imports;
      if (sync_data) {
        if (kind != &kNotes) imports.push_back(Import::kEmpty);
        if (kind != &kJournal) imports.push_back(Import::kHeld);
      }
      for (const Import import : imports) {
        Figures d;
        {
          SyncRun run(mode, *kind);
          d = run.RunSyncData(n, import);
        }
        if (!d.ok) {
          ok = false;
          continue;
        }
        const double import_floor = d.floor_read.wall + d.floor_store.wall;
        if (import == Import::kEmpty) {
          rows.push_back({label + ": sync data", n, d.sync_data.wall, d.sync_data.cpu,
                          d.floor_write.wall + d.floor_store.wall});
          rows.push_back({label + ": sync data floor, files written", n, d.floor_write.wall,
                          d.floor_write.cpu, 0});
          rows.push_back(
              {label + ": sync import", n, d.sync_import.wall, d.sync_import.cpu, import_floor});
        } else {
          rows.push_back({label + ": sync data (PCB holding the items)", n, d.sync_data.wall,
                          d.sync_data.cpu, d.floor_write.wall + d.floor_store.wall});
          rows.push_back({label + ": sync import, items held", n, d.sync_import.wall,
                          d.sync_import.cpu, import_floor});
        }
        rows.push_back({label + ": sync import floor, files read and deleted", n, d.floor_read.wall,
                        d.floor_read.cpu, 0});
        rows.push_back(
            {label + ": sync floor, store saves", n, d.floor_store.wall, d.floor_store.cpu, 0});
      }
      if (sync_data_only) continue;
      Figures f;
      {
        SyncRun run(mode, *kind);
        f = run.Run(n);
      }
      if (!f.ok) {
        ok = false;
        continue;
      }
      const double files_floor = f.floor_write.wall;
      const double send_floor = f.floor_write.wall + f.floor_store.wall;
      const double receive_floor = f.floor_read.wall + f.floor_store.wall;
      rows.push_back({label + ": send", n, f.send.wall, f.send.cpu, send_floor});
      rows.push_back({label + ": receive", n, f.receive.wall, f.receive.cpu, receive_floor});
      if (kind == &kAppointments) {
        rows.push_back(
            {label + ": compare data", n, f.compare.wall, f.compare.cpu, f.floor_compare.wall});
        rows.push_back({label + ": floor, compare files written", n, f.floor_compare.wall,
                        f.floor_compare.cpu, 0});
        rows.push_back({label + ": compare run", n, f.compare_run.wall, f.compare_run.cpu,
                        f.floor_compare_run.wall});
        rows.push_back({label + ": floor, compare run", n, f.floor_compare_run.wall,
                        f.floor_compare_run.cpu, 0});
      }
      if (mode == ScenarioTest::Mode::kServer) {
        rows.push_back({label + ": metadata database, send", n, f.metadb_send, 0, 0});
        rows.push_back({label + ": metadata database, receive", n, f.metadb_receive, 0, 0});
      }
      rows.push_back({label + ": floor, files written", n, files_floor, f.floor_write.cpu, 0});
      rows.push_back(
          {label + ": floor, files read and deleted", n, f.floor_read.wall, f.floor_read.cpu, 0});
      rows.push_back({label + ": floor, store saves", n, f.floor_store.wall, f.floor_store.cpu, 0});
      if (kind == &kAppointments) {
        std::snprintf(line, sizeof line,
                      "%s, N = %d: %.2f ms engine time per message at the default interval (%d "
                      "messages, %.0f messages/s; %.2f ms of it CPU, %.2f store commits per "
                      "message)",
                      label.c_str(), n, f.per_tick_ms, f.per_tick_messages, 1000.0 / f.per_tick_ms,
                      f.per_tick_cpu_ms, f.per_tick_commits);
        per_tick.push_back(line);
      }
      std::snprintf(line, sizeof line, "%s, N = %d: %zu message files, %.1f MB", label.c_str(), n,
                    f.message_files, static_cast<double>(f.message_bytes) / 1e6);
      per_tick.push_back(line);
      std::snprintf(line, sizeof line,
                    "%s, N = %d: store commits per item: %.2f sending (PCA), %.2f "
                    "receiving (PCB)",
                    label.c_str(), n, static_cast<double>(f.commits_send) / n,
                    static_cast<double>(f.commits_receive) / n);
      per_tick.push_back(line);
      // Every sync to disk of the process (files, stores, the metadata
      // database). The send writes one message a turn; the reading run's
      // turn commits the reader's store once, so its commits count its turns.
      std::snprintf(line, sizeof line,
                    "%s, N = %d: syncs to disk per message: %.2f sending, %.2f receiving",
                    label.c_str(), n, static_cast<double>(f.syncs_send) / n,
                    static_cast<double>(f.syncs_receive) / n);
      per_tick.push_back(line);
      if (f.commits_receive > 0) {
        std::snprintf(line, sizeof line,
                      "%s, N = %d: per receive turn: %.2f syncs to disk, %.1f messages",
                      label.c_str(), n,
                      static_cast<double>(f.syncs_receive) / static_cast<double>(f.commits_receive),
                      static_cast<double>(n) / static_cast<double>(f.commits_receive));
        per_tick.push_back(line);
      }
      if (kind == &kMail) {
        const double item_file =
            f.item_files ? static_cast<double>(f.item_file_bytes) / f.item_files : 0;
        std::snprintf(line, sizeof line,
                      "%s, N = %d: bytes written per mail: send %.0f, receive %.0f; item file "
                      "%.0f bytes (%.2f and %.2f times; at most 4 for the large mails)",
                      label.c_str(), n, static_cast<double>(f.wchar_send) / n,
                      static_cast<double>(f.wchar_receive) / n, item_file,
                      item_file > 0 ? f.wchar_send / (n * item_file) : 0.0,
                      item_file > 0 ? f.wchar_receive / (n * item_file) : 0.0);
        per_tick.push_back(line);
        // Both computers' stores live in this process and keep every record
        // in memory, and so does the benchmark's own copy of the message
        // files, kept for the floor. What the engine keeps is the heap's
        // growth less those two: the stores' share is twice what the floor's
        // store took for the same N mails. Resident memory also counts the
        // pages the allocator keeps free; the second figure is after it gave
        // them back.
        constexpr double kMB = 1048576.0;
        const double heap = static_cast<double>(f.heap_end - f.heap_start) / kMB;
        const double stores = 2.0 * static_cast<double>(f.floor_store_heap) / kMB;
        const double copy = static_cast<double>(f.message_bytes) / kMB;
        std::snprintf(line, sizeof line,
                      "%s, N = %d: resident memory %.1f MB at the start, %.1f MB more after the "
                      "receive, %.1f MB more once the allocator's free pages went back",
                      label.c_str(), n, f.rss_start_kb / 1024.0,
                      (f.rss_end_kb - f.rss_start_kb) / 1024.0,
                      (f.rss_trimmed_kb - f.rss_start_kb) / 1024.0);
        per_tick.push_back(line);
        std::snprintf(line, sizeof line,
                      "%s, N = %d: heap in use %.1f MB more: the stores' records %.1f MB, the "
                      "copy of the message files %.1f MB, kept by the engine %.1f MB (at most 64 "
                      "for the large mails)",
                      label.c_str(), n, heap, stores, copy, heap - stores - copy);
        per_tick.push_back(line);
      }
      if (mode == ScenarioTest::Mode::kServer && n == 1000 && kind == &kAppointments)
        lan_send_per_message = f.send.wall / n;
    }
  }
  if (kind == &kMail) fs::remove(attachment);
  if (fan_out || fan_out_only) {
    constexpr int kPartners = 20, kN = 1000;
    if (fan_out_only) {
      // The one-partner send of the same run, to set the cost per message
      // against.
      std::fprintf(stderr, "LAN server, one partner, N = %d ...\n", kN);
      FanOutRun run(1);
      const double seconds = run.Send(kN);
      if (seconds < 0) {
        ok = false;
      } else {
        rows.push_back({"LAN server, 1 partner: send", kN, seconds, 0, 0});
        lan_send_per_message = seconds / kN;
      }
    }
    std::fprintf(stderr, "LAN server, 20 partners, N = %d ...\n", kN);
    double seconds = -1;
    {
      FanOutRun run(kPartners);
      seconds = run.Send(kN);
    }
    if (seconds < 0) {
      ok = false;
    } else {
      rows.push_back({"LAN server, 20 partners: send", kN, seconds, 0, 0});
      const double per_message = seconds / (kN * kPartners);
      std::snprintf(line, sizeof line,
                    "LAN server, 20 partners, N = %d: %.3f ms per partner message (%d messages)",
                    kN, per_message * 1000.0, kN * kPartners);
      per_tick.push_back(line);
      if (lan_send_per_message > 0) {
        std::snprintf(line, sizeof line,
                      "  against %.3f ms with one partner: %.2f times (at most 2)",
                      lan_send_per_message * 1000.0, per_message / lan_send_per_message);
        per_tick.push_back(line);
      }
    }
  }
  PrintTable(rows);
  std::printf("\n");
  for (const std::string& l : per_tick) std::printf("%s\n", l.c_str());
  return ok ? 0 : 1;
}
