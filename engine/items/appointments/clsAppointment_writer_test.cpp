/*
 * Tests how a changed appointment or task becomes message files for partner computers: an item
 * built in a simulated mail store goes through CreateAppData, and the test reads back the numbered
 * files in each partner's directory. The network share is mapped onto a temporary directory, so
 * the writer uses UNC paths while the tests read the same files directly. An update is judged
 * against the item's baseline, so tests set the baseline first, then change and save the item,
 * then send. File numbers and log entries add up within one test, so expected names and counts
 * depend on the earlier sends. The later tests add the calendar records in the database.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/items/appointments/Appointment_testing.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/Database.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// This computer PC1 in LAN mode with the partners PC2 and PC3 on the server
// share, the metadata database beside them.
class WriterTest : public testing::AppointmentWorldTest {
 protected:
  // Sets up what a send relies on: LAN mode, this computer's ID L000, the shares, the database on
  // the server share, and two partners with which both folders are synced.
  WriterTest() {
    host_ = &lan_.AddHost("SERVER");
    // Each share maps a UNC root to a temporary directory. "Other" exists so that one partner can
    // be moved to a share that can be made read-only without touching the rest.
    host_->Share("ToviServer", tmp_.path() / "server").Share("Other", tmp_.path() / "other");
    fs::create_directories(tmp_.path() / "server");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    machine_.Service<os::db::Options>().busy_timeout_ms = 0;
    os::db::CreateTemplate(tmp_.path() / "server" / os::db::kFileName);
    // Created only when the base fixture has not already provided one, so an existing processor is
    // kept.
    if (!g_->goProtProc) g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    // The order matters: a later test redirects PC3 through index 1.
    g_->gaComputers = {Partner("L001", "PC2"), Partner("L002", "PC3")};
    // The folders refer to partners by name, so these strings must equal the names given to
    // Partner above.
    for (const auto* f : {&s_.calendar, &s_.tasks})
      mon_->synced_with[f->EntryID()] = {"PC2", "PC3"};
  }

  // Builds a partner and its receiving directory. The UNC path and the temporary path name the
  // same place, and the directory must exist before the first send because Files iterates it and
  // would throw on a missing one.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    fs::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }

  // The files written for a partner, by name.
  std::vector<std::string> Files(const std::string& partner) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "server" / "PC1" / partner))
      names.push_back(e.path().filename().string());
    // A directory iterator returns entries in no particular order; sorting makes comparisons with
    // ElementsAre stable.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads in binary mode so that the line ends stay CR LF, which Header and KeyLines split on. A
  // file that does not exist gives an empty string, not an error.
  std::string Content(const std::string& partner, const std::string& file = "000001.txt") {
    std::ifstream in(tmp_.path() / "server" / "PC1" / partner / file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The header fields of a file's first line, after the type.
  std::vector<std::string> Header(const std::string& content, std::string* type = nullptr) {
    // Without a CR LF, find returns npos and the whole content is taken as the header.
    const std::string first = content.substr(0, content.find("\r\n"));
    // Only the first "#$" ends the type; later ones separate parts inside a field.
    // "APPNEW#$SYN#$PC1_000001#%..." gives the type APPNEW and a first field that starts with
    // "SYN#$PC1_000001".
    const size_t at = first.find("#$");
    if (type) *type = first.substr(0, at);
    return SplitAll(first.substr(at + 2), "#%");
  }
  // The key lines of a file, as written.
  std::vector<std::string> KeyLines(const std::string& content) {
    // The first piece is the header and is dropped. The last line also ends in CR LF, which leaves
    // one empty piece at the end; it is removed so that a file with only a header yields an empty
    // list.
    std::vector<std::string> lines = SplitAll(content, "\r\n");
    lines.erase(lines.begin());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // Sends an item the way an event would. The source has to be set before CreateAppData, because
  // it decides between a new item, an update and a sync merge. The wrapper is returned so that a
  // test can still ask which form was chosen.
  std::unique_ptr<testing::TestAppointment> Send(const ol::Object& item,
                                                 const ol::mapi::Folder& folder,
                                                 int32_t source = clsAppointment::kNewItem) {
    auto app = Wrap(item, folder);
    app->EventSource(source);
    app->CreateAppData();
    return app;
  }
  // An item as last sent: its mirrors in step with it.
  void Baseline(const ol::Object& item, const ol::mapi::Folder& folder) {
    // The first call is made for its effect on the mirrors, so its result is ignored. A fresh
    // wrapper must then see no change, which shows that the baseline outlives the wrapper. A
    // failed ASSERT here leaves only this helper, not the calling test.
    Wrap(item, folder)->HasAppChanged();
    ASSERT_FALSE(Wrap(item, folder)->HasAppChanged());
  }
  os::NetworkTable::Host* host_ = nullptr;

  // A meeting that already carries its ID in kxSCid, so a send does not have to assign one. Its
  // times and location equal those that Insert writes into the records, which lets a lookup match
  // on them.
  ol::mapi::Message Meeting(const std::string& id) {
    return w_.NewItem(s_.calendar)
        .Set("Subject", "Review")
        .Set("Start", At("3/5/2024 10:00:00 AM"))
        .Set("End", At("3/5/2024 11:00:00 AM"))
        .Set("Location", "Room 1")
        .Set("MeetingStatus", 1)
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }
};

// A first send in a new world, so the item gets the ID PC1_000001 and the file the number 000001.
// It pins down the complete header and the key lines for a task whose optional values are unset.
TEST_F(WriterTest, NewTaskWithoutDates) {
  const ol::mapi::Message task = w_.NewItem(s_.tasks).Set("Subject", "[P2] Buy milk").Save();
  auto app = Send(task, s_.tasks);
  EXPECT_THAT(Files("PC2"), ElementsAre("000001.txt"));
  EXPECT_EQ(Content("PC2"), Content("PC3"));
  std::string type;
  const std::vector<std::string> f = Header(Content("PC2"), &type);
  EXPECT_EQ(type, "APPNEW");
  ASSERT_THAT(f, SizeIs(14));
  EXPECT_EQ(f[0], "SYN#$PC1_000001#$T#$-#$600");
  // The parts are start, end, a third value and the subject. Without dates the first two are
  // empty, and the third is 0 where an appointment leaves it empty.
  EXPECT_EQ(f[2], "#$#$0#$[P2] Buy milk");
  EXPECT_EQ(f[3], "Personal Folders0#$Tasks3#*PC1_F000002");
  EXPECT_EQ(f[4], " ");
  EXPECT_EQ(f[5], " ");
  EXPECT_EQ(f[7], "False");
  EXPECT_EQ(f[8], "-");
  EXPECT_EQ(f[9], "-");
  EXPECT_EQ(f[10], "-");
  EXPECT_EQ(f[11], "-");
  EXPECT_EQ(f[12], "0");
  EXPECT_EQ(f[13], "-");
  // The header keeps the full subject "[P2] Buy milk", while the Subject line goes without the
  // "[P2]" prefix. Order and number of lines are checked exactly.
  EXPECT_THAT(KeyLines(Content("PC2")),
              ElementsAre("Subject #$# Buy milk", "NoAging #$# 0", "ReminderPlaySound #$# 0",
                          "ReminderOverrideDefault #$# 0", "Sensitivity #$# 0", "Importance #$# 0",
                          "Complete #$# 0", "TeamTask #$# 0", "IsRecurring #$# 0"));
  // Marked as sent, its baseline stored, known to the folder.
  EXPECT_EQ(Named(task, "kxFldID"), "PC1_F000002");
  // A value in kxToviLMT means the item was marked as sent. Other tests expect it empty to show
  // that a send did not get that far.
  EXPECT_NE(Named(task, "kxToviLMT"), "");
  EXPECT_THAT(proc_->baselines, ElementsAre("[P2] Buy milk"));
  EXPECT_THAT(mon_->calls, ::testing::Contains("AddIDtoItemIDs(PC1_000001)"));
  EXPECT_THAT(mon_->calls, ::testing::Contains("SYNCMP(Tasks)"));
}

TEST_F(WriterTest, BusyOnlyPrivateAppointment) {
  // Both settings are switched on: private items are synced, but only as busy time.
  g_->settings.SyncPrivateAppointments = true;
  g_->settings.SyncPrivAppsBussy = true;
  // A value other than zero, so that the 0 expected in header field 5 is a real result and not
  // just the default.
  proc_->label_color = 4;
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Doctor")
                                     .Set("Start", At("3/5/2024 10:00:00 AM"))
                                     .Set("End", At("3/5/2024 11:00:00 AM"))
                                     .Set("Location", "Clinic")
                                     .Set("Body", "Bring the letter")
                                     .Set("Sensitivity", 2)
                                     .Save();
  auto app = Send(item, s_.calendar);
  EXPECT_TRUE(app->SendAsBusy());
  // The body alone would call for a .msg file, as the ItemForm cases show; busy-only sending must
  // keep to text so that the body stays here.
  EXPECT_FALSE(app->SendMsgFile());
  const std::vector<std::string> f = Header(Content("PC2"));
  // This field otherwise carries the required attendees; for a busy-only item it holds this marker
  // instead.
  EXPECT_EQ(f[4], "*SB*");
  EXPECT_EQ(f[5], "0");
  EXPECT_EQ(f[7], "True");
  // Only the times leave this computer, under the subject Busy; subject, location and body do not.
  // Written times are one hour behind those set on the item, so 10:00 AM goes out as 9:00 AM.
  EXPECT_THAT(KeyLines(Content("PC2")),
              ElementsAre("Subject #$# Busy", "Start #$# 3/5/2024 9:00:00 AM",
                          "End #$# 3/5/2024 10:00:00 AM"));
}

TEST_F(WriterTest, HeaderValuesFromTheItemCannotCutTheHeader) {
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Plan\r\nQ2#%x")
                                     .Set("Start", At("3/5/2024 10:00:00 AM"))
                                     .Set("End", At("3/5/2024 11:00:00 AM"))
                                     .Set("RequiredAttendees", "a#%b")
                                     .Save();
  Send(item, s_.calendar);
  const std::vector<std::string> f = Header(Content("PC2"));
  // The count guards the structure: a raw CR LF would end the header early, and a raw "#%" would
  // add a field and shift those behind it.
  ASSERT_THAT(f, SizeIs(14));
  // The line break becomes the word CrLf between blanks, and "#%" is split by a blank, so
  // "Plan\r\nQ2#%x" is written as "Plan CrLf Q2# %x".
  EXPECT_EQ(f[2], "3/5/2024 9:00:00 AM#$3/5/2024 10:00:00 AM#$#$Plan CrLf Q2# %x");
  EXPECT_EQ(f[4], "a# %b");
}

TEST_F(WriterTest, UpdatesCarryTheChangedLines) {
  g_->settings.SyncAppReminders = true;
  g_->settings.SyncAppRemChanges = true;
  struct Case {
    const char* name;
    std::function<void(const ol::mapi::Message&)> change;
    std::vector<std::string> lines;
  };
  // Each case lists the exact lines expected, in order and with repeats, such as the two
  // ReminderSet lines. Moving the start by 30 minutes also moves the end, since the item keeps its
  // one-hour length: 10:30 to 11:30 goes out as 9:30 to 10:30. An emptied value is sent as @DEL@.
  // A separator inside a value is broken up to "# $#", so that the second line is not taken for a
  // new key.
  const Case cases[] = {
      {"moved start",
       [&](auto& m) { m.Set("Start", At("3/5/2024 10:30:00 AM")); },
       {"Start #$# 3/5/2024 9:30:00 AM", "End #$# 3/5/2024 10:30:00 AM"}},
      {"reminder minutes and reminder",
       [](auto& m) {
         m.Set("ReminderMinutesBeforeStart", 30);
         m.Set("ReminderSet", true);
       },
       {"ReminderMinutesBeforeStart #$# 30", "ReminderSet #$# True", "ReminderSet #$# True"}},
      {"location emptied", [](auto& m) { m.Set("Location", ""); }, {"Location #$# @DEL@"}},
      {"location with a separator",
       [](auto& m) { m.Set("Location", "Hall\r\nA #$# 2"); },
       {"Location #$# Hall", "A # $# 2"}},
  };
  // Numbers both the item IDs and the expected files, which holds only while each case writes
  // exactly one message number.
  int n = 0;
  for (const Case& c : cases) {
    const ol::mapi::Message item = Review("PC1_00000" + std::to_string(++n));
    // Without this step the item would differ in more than the one property under test, and the
    // list of lines would not match.
    Baseline(item, s_.calendar);
    c.change(item);
    item.Save();
    Send(item, s_.calendar, clsAppointment::kChangedItem);
    const std::string file = "00000" + std::to_string(n) + ".txt";
    std::string type;
    Header(Content("PC2", file), &type);
    EXPECT_EQ(type, "APPUPD") << c.name;
    EXPECT_EQ(KeyLines(Content("PC2", file)), c.lines) << c.name;
  }
  // The reader takes the two-line value back as one row.
  const std::string path = (tmp_.path() / "server" / "PC1" / "PC2" / "000004.txt").string();
  os::TextFile file(machine_.files(), path, os::TextFile::Mode::Input);
  // Skips the header line, because the import expects to start at the first key line.
  file.LineInput();
  bool has_data = false;
  const auto rows = ItemGeneral::ImportTxtData(*g_, file, has_data);
  // The line "A # $# 2" has no intact separator, so it is joined to the Location value and does
  // not become a second row.
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].key, "Location");
}

TEST_F(WriterTest, TaskLinesOfAnUpdate) {
  const ol::mapi::Message task = Task("PC1_000005");
  task.Set("Status", 1);
  task.Save();
  Baseline(task, s_.tasks);
  // Going from 1 back to 0 counts as clearing the property: the line carries @DEL@ and not the
  // number 0.
  task.Set("Status", 0);
  task.Save();
  Send(task, s_.tasks, clsAppointment::kChangedItem);
  EXPECT_THAT(KeyLines(Content("PC2")), ElementsAre("Status #$# @DEL@"));
}

TEST_F(WriterTest, FullDataLinesByVersionAndClass) {
  const ol::mapi::Message contact = w_.NewItem(s_.contacts).Set("FileAs", "Smith, Ann").Save();
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Review")
                                     .Set("Start", At("3/5/2024 10:00:00 AM"))
                                     .Set("End", At("3/5/2024 11:00:00 AM"))
                                     .Set("MessageClass", "IPM.Appointment.Custom")
                                     .Save();
  item.Links().Add(contact);
  item.Save();
  Send(item, s_.calendar);
  const std::vector<std::string> lines = KeyLines(Content("PC2"));
  EXPECT_THAT(lines, ::testing::Contains("MessageClass #$# IPM.Appointment.Custom"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::StartsWith("Links"))));
  EXPECT_EQ(Header(Content("PC2"))[10], "-");

  // The year decides whether links are sent. Before this switch neither the Links line nor header
  // field 10 names the contact; with 2010 both do.
  g_->outlookYear = 2010;
  const ol::mapi::Message linked = Review();
  linked.Links().Add(contact);
  linked.Save();
  Send(linked, s_.calendar);
  EXPECT_THAT(KeyLines(Content("PC2", "000002.txt")), ::testing::Contains("Links #$# Smith, Ann"));
  EXPECT_EQ(Header(Content("PC2", "000002.txt"))[10], "Smith, Ann");
}

// Checks when an item needs a .msg file beside its text. One visible character in the body is
// enough, while a body of blanks and line breaks counts as empty; a meeting and a completed task
// need it even without a body.
TEST_F(WriterTest, ItemForm) {
  struct Case {
    const char* name;
    std::function<ol::mapi::Message()> make;
    bool msg;
  };
  const Case cases[] = {
      {"three-character body", [&] { return w_.NewItem(s_.calendar).Set("Body", "abc").Save(); },
       true},
      {"two-character body", [&] { return w_.NewItem(s_.calendar).Set("Body", "OK").Save(); },
       true},
      {"one-character body", [&] { return w_.NewItem(s_.tasks).Set("Body", "x").Save(); }, true},
      {"body of line breaks and blanks",
       [&] { return w_.NewItem(s_.calendar).Set("Body", "\r\n \r\n\t").Save(); }, false},
      {"meeting", [&] { return w_.NewItem(s_.calendar).Set("MeetingStatus", 1).Save(); }, true},
      {"completed task", [&] { return w_.NewItem(s_.tasks).Set("Complete", true).Save(); }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const ol::mapi::Message item = c.make();
    item.Subject(c.name);  // each its own logical identity
    item.Save();
    // Item type 3 is a task; the rest of the cases live in the calendar.
    auto app = Send(item, item.Parent().DefaultItemType() == 3 ? s_.tasks : s_.calendar);
    ++n;
    const std::string txt = "00000" + std::to_string(n) + ".txt";
    const std::string msg = "00000" + std::to_string(n) + ".msg";
    EXPECT_EQ(fs::exists(tmp_.path() / "server" / "PC1" / "PC3" / msg), c.msg) << c.name;
    ASSERT_TRUE(fs::exists(tmp_.path() / "server" / "PC1" / "PC3" / txt)) << c.name;
    // The fourth part of the first field tells the receiver whether a .msg file with the same
    // number belongs to the text: M for yes, a dash for no.
    EXPECT_EQ(SplitAll(Header(Content("PC3", txt))[0], "#$")[3], c.msg ? "M" : "-") << c.name;
    if (c.msg) {
      // With a .msg file present the properties travel there, so the text file is only a header.
      EXPECT_THAT(KeyLines(Content("PC3", txt)), IsEmpty()) << c.name;
    }
  }
  // Six cases give six text files, and five of them also give a .msg file.
  EXPECT_THAT(Files("PC2"), SizeIs(11));
}

// A sync-merge message carries every property: an item sent before goes
// whole, with the body the text lines do not carry.
TEST_F(WriterTest, AnItemSentBeforeGoesWholeWithItsBodyInAMessageOfEveryProperty) {
  const ol::mapi::Message item =
      w_.NewItem(s_.calendar).Set("Subject", "Lunch").Set("Body", "bring the plans").Save();
  Send(item, s_.calendar);
  Baseline(item, s_.calendar);
  // After Baseline nothing differs, so a plain update would create no data. The sync merge must
  // still write the item, as number 2 after the first send.
  Send(item, s_.calendar, clsAppointment::kSyncMerge);
  const fs::path to = tmp_.path() / "server" / "PC1" / "PC3";
  ASSERT_TRUE(fs::exists(to / "000002.txt"));
  EXPECT_THAT(Content("PC3", "000002.txt"), ::testing::StartsWith("SYNWAP#$"));
  EXPECT_TRUE(fs::exists(to / "000002.msg"));
}

TEST_F(WriterTest, RecurringMeetingUpdatedWithoutPatternChangeGoesAsText) {
  const ol::mapi::Message item = Meeting("PC1_000007");
  // Asking for the pattern turns the meeting into a recurring one. This happens before Baseline,
  // so the pattern is not part of the later change.
  item.GetRecurrencePattern().Interval(1);
  item.Save();
  Baseline(item, s_.calendar);
  item.Set("Location", "Room 2");
  item.Save();
  auto app = Send(item, s_.calendar, clsAppointment::kChangedItem);
  // A new meeting goes as a .msg file, but an update that leaves the pattern alone can be
  // expressed in text lines.
  EXPECT_FALSE(app->SendMsgFile());
  EXPECT_THAT(Files("PC2"), ElementsAre("000001.txt"));
  EXPECT_THAT(KeyLines(Content("PC2")), ElementsAre("Location #$# Room 2"));
}

TEST_F(WriterTest, NoTargetNoFile) {
  auto app = Wrap(Review(), s_.calendar);
  // Replaces the target list with an empty one, which is why the log text below has two blanks
  // where the computer names would stand.
  app->MsgsForComps(std::make_shared<PartnerList>());
  app->CreateAppData();
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(LogWith("for computers  in folders like "), SizeIs(1));
}

// Goes through the reasons for sending nothing, one after another in the same world. No step
// before the last may write a file, which the count of one at the end confirms.
TEST_F(WriterTest, Stops) {
  // A folder without a valid ID: nothing written, nothing marked, told once.
  mon_->folder_ids.erase(s_.calendar.EntryID());
  // Two sends give two log entries but only one message box, so the user is not told again for
  // each item.
  for (int i = 0; i < 2; ++i) {
    const ol::mapi::Message item = Review("PC1_00000" + std::to_string(i + 1));
    Send(item, s_.calendar, clsAppointment::kChangedItem);
    EXPECT_EQ(Named(item, "kxFldID"), "");
    EXPECT_EQ(Named(item, "kxToviLMT"), "");
  }
  ASSERT_THAT(g_->boxes, SizeIs(1));
  EXPECT_THAT(g_->boxes[0], ::testing::HasSubstr("Review"));
  EXPECT_THAT(LogWith("is Invalid:! NO DATA IS CREATED!"), SizeIs(2));
  mon_->folder_ids[s_.calendar.EntryID()] = "PC1_F000001";

  // An unchanged update rewrites only the folder ID.
  const ol::mapi::Message same = Review("PC1_000003");
  Baseline(same, s_.calendar);
  // A stale folder ID is the only thing wrong with this item. It must be corrected without a
  // message and without marking the item as sent.
  SetNamed(same, "kxFldID", Variant("OLD"), 0);
  Send(same, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_EQ(Named(same, "kxFldID"), "PC1_F000001");
  EXPECT_EQ(Named(same, "kxToviLMT"), "");
  EXPECT_THAT(LogWith("App/Task has NOT changed; NO data is created"), SizeIs(1));

  // A busy-only item whose times stayed: marked, nothing sent.
  g_->settings.SyncPrivateAppointments = true;
  g_->settings.SyncPrivAppsBussy = true;
  const ol::mapi::Message busy = Review("PC1_000004");
  busy.Sensitivity(2);
  busy.Save();
  Baseline(busy, s_.calendar);
  // The subject is not part of what a busy-only message carries, so this change gives the partners
  // nothing new.
  busy.Subject("Secret");
  busy.Save();
  Send(busy, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_NE(Named(busy, "kxToviLMT"), "");

  // A new ID is saved with the marks, after the file: a save refused then
  // is tried again on the item opened anew, which keeps the ID it was sent
  // with.
  mon_->commit_named = false;
  const ol::mapi::Message unsaved = Review();
  // The save fails exactly once for this item, so the second attempt goes through.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kObjectChanged, 1, unsaved.EntryID());
  Send(unsaved, s_.calendar);
  ASSERT_THAT(Files("PC2"), SizeIs(1));
  const std::string id = Named(unsaved, "kxSCid");
  EXPECT_THAT(id, ::testing::StartsWith("PC1_"));
  // The ID in the file and the ID on the item must agree; otherwise later updates would reach the
  // partners under an unknown ID.
  EXPECT_THAT(Header(Content("PC2"))[0], ::testing::StartsWith("SYN#$" + id + "#$"));
  EXPECT_THAT(LogWith("2e try to save succesful!"), SizeIs(1));
}

// A partner whose file cannot be written gets the change at the next
// inspection, the others again; the ID they received stays on the item.
TEST_F(WriterTest, APartnerWhoseFileFailsGetsTheChangeAtTheNextInspection) {
  const fs::path refused = tmp_.path() / "other" / "PC1" / "PC3";
  fs::create_directories(refused);
  // Moves only PC3 to the share that is made read-only next, so PC2's file still succeeds.
  g_->gaComputers[1]->SavePathLAN("\\\\SERVER\\Other\\PC1\\PC3");
  host_->ReadOnly("Other");
  const ol::mapi::Message item = Review();
  Send(item, s_.calendar);
  ASSERT_THAT(Files("PC2"), SizeIs(1));
  const std::string id = Named(item, "kxSCid");
  EXPECT_THAT(id, ::testing::StartsWith("PC1_"));
  // One failed partner is enough to leave the item unmarked. The inspection flag is set instead,
  // so the change is not lost.
  EXPECT_EQ(Named(item, "kxToviLMT"), "");
  EXPECT_TRUE(fldmon().GetNamedProp(ol::mapi::Message::From(item), "kxInspect", 2).ToBool());
  EXPECT_TRUE(fs::is_empty(refused));

  host_->ReadOnly("Other", false);
  // The item itself was not changed in between, yet it is sent again to both partners under the
  // same ID, so PC2 receives a second file.
  Send(item, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_EQ(Named(item, "kxSCid"), id);
  ASSERT_THAT(Files("PC2"), SizeIs(2));
  EXPECT_THAT(Header(Content("PC2", "000002.txt"))[0], ::testing::StartsWith("SYN#$" + id + "#$"));
  ASSERT_FALSE(fs::is_empty(refused));
  EXPECT_NE(Named(item, "kxToviLMT"), "");
}

// ---------------------------------------------------------------------------
// Calendar metadata

class MetaDataWriterTest : public WriterTest {
 protected:
  // Writes a calendar record directly, without sending anything, and returns the number of rows,
  // which tests expect to be 1. Folder, times and location are fixed; the tests vary the ID, the
  // subject and the creator, where L000 is this computer and L001 is PC2.
  int32_t Insert(const std::string& id, const std::string& by, const std::string& subject) {
    clsAppMD md(*g_);
    md.toviID = id;
    md.folderID = "PC1_F000001";
    md.startDate(At("3/5/2024 10:00:00 AM"));
    md.endDate(At("3/5/2024 11:00:00 AM"));
    md.location("Room 1");
    md.Subject(subject);
    md.createdBy = by;
    md.IsMeeting(true);
    return clsMetaData(*g_).InsertMetaData(md);
  }
  std::string SubjectOf(const std::string& id) {
    const Variant v =
        clsMetaData(*g_).getField({"select subject from calendar where toviID = ?", {Variant(id)}});
    return v.IsEmpty() || v.IsNull() ? std::string("<none>") : v.ToString();
  }
};

// This computer's own record of a new item, whose message a stop cut off
// before its file was in place: no item holds the recorded ID, so the item
// goes under it. While an item holds it, the new one only takes the ID.
TEST_F(MetaDataWriterTest, ANewAppointmentRecordedHereBeforeAStopIsSentUnderItsRecord) {
  ASSERT_EQ(Insert("PC1_000044", "L000", "Review"), 1);
  const ol::mapi::Message item = Review();
  Send(item, s_.calendar);
  // The recorded ID is taken over and no new one is drawn. The second item matches the same
  // record, but the first now holds that ID, so the copy adds no file.
  EXPECT_EQ(fldmon().GetItemID(item), "PC1_000044");
  ASSERT_THAT(Files("PC2"), SizeIs(1));
  EXPECT_THAT(Header(Content("PC2"))[0], ::testing::StartsWith("SYN#$PC1_000044#$"));

  const ol::mapi::Message copy = Review();
  Send(copy, s_.calendar);
  EXPECT_EQ(fldmon().GetItemID(copy), "PC1_000044");
  EXPECT_THAT(Files("PC2"), SizeIs(1)) << "a copy of an item sent is not sent";
}

TEST_F(MetaDataWriterTest, NewAppointmentRecordedElsewhereTakesItsID) {
  // The creator makes the difference here: the record came from another computer, so the item is
  // already known to the partners and only its ID is adopted.
  ASSERT_EQ(Insert("PC2_000044", "L001", "Review"), 1);
  const ol::mapi::Message item = Review();
  Send(item, s_.calendar);
  EXPECT_EQ(fldmon().GetItemID(item), "PC2_000044");
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(mon_->calls, ::testing::Contains("AddIDtoItemIDs(PC2_000044)"));
}

TEST_F(MetaDataWriterTest, NewAppointmentIsRecordedAsText) {
  const ol::mapi::Message item = Review();
  item.Subject("O'Brien'; drop table calendar");
  item.Save();
  Send(item, s_.calendar);
  // The quote and the semicolon come back unchanged, and the table can still be queried, so the
  // subject was stored as a value and not run as part of the statement.
  EXPECT_EQ(SubjectOf("PC1_000001"), "O'Brien'; drop table calendar");
  EXPECT_THAT(Files("PC2"), SizeIs(1));
}

TEST_F(MetaDataWriterTest, DuplicateIndexIsLoggedAndTheItemSent) {
  // The subject differs from the item's, so the lookup finds no match and a new ID is drawn. In a
  // new world that is PC1_000001, which collides with this record; the failed insert must not stop
  // the message.
  ASSERT_EQ(Insert("PC1_000001", "L000", "Other"), 1);
  const ol::mapi::Message item = Review();
  item.Subject("Fresh");
  item.Save();
  Send(item, s_.calendar);
  EXPECT_THAT(LogWith("duplicate index value in metaData so ID PC1_000001 already exists"),
              SizeIs(1));
  EXPECT_THAT(Files("PC2"), SizeIs(1));
}

TEST_F(MetaDataWriterTest, MeetingUpdateAlreadyRecordedSendsNothing) {
  ASSERT_EQ(Insert("PC1_000009", "L000", "Review"), 1);
  const ol::mapi::Message item = Meeting("PC1_000009");
  item.Subject("Review new");
  item.Save();
  Baseline(item, s_.calendar);
  // Another computer recorded the new subject already.
  ASSERT_EQ(Insert("PC2_000010", "L001", "Review 2"), 1);
  item.Subject("Review 2");
  item.Save();
  Send(item, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(LogWith("updated fields are already present in the metadata"), SizeIs(1));
  // The item is still marked as sent, so the same change is not picked up again at the next
  // inspection.
  EXPECT_NE(Named(item, "kxToviLMT"), "");
}

// This computer's own update in the records, without its message: what a
// crash between the records' commit and the message file leaves. The
// change is found again and goes.
TEST_F(MetaDataWriterTest, AMeetingUpdateThisComputerRecordedBeforeACrashIsSentAgain) {
  ASSERT_EQ(Insert("PC1_000009", "L000", "Review"), 1);
  const ol::mapi::Message item = Meeting("PC1_000009");
  item.Subject("Review new");
  item.Save();
  Baseline(item, s_.calendar);
  item.Subject("Review 2");
  item.Save();
  // Puts the new subject into the item's own record with this computer as modifier. Unlike in the
  // test before, the match is this computer's own work, so it is no proof that the partners were
  // told.
  ASSERT_EQ(clsMetaData(*g_).ActionQuery(
                {"update calendar set subject = ?, modifiedBy = ? where toviID = ?",
                 {Variant("Review 2"), Variant(g_->compIDthis), Variant("PC1_000009")}}),
            1);
  Send(item, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_THAT(Files("PC2"), ::testing::Contains("000001.txt"));
  EXPECT_THAT(LogWith("updated fields are already present in the metadata"), IsEmpty());
}

TEST_F(MetaDataWriterTest, LocalModeQueuesTheUpdate) {
  const ol::mapi::Message item = Review("PC1_000009");
  Baseline(item, s_.calendar);
  item.Set("Location", "Room 9");
  item.Save();
  // Switched on only after the baseline is set, so just the update runs in local mode; its query
  // is queued for later.
  g_->gbLocalModeLAN = true;
  Send(item, s_.calendar, clsAppointment::kChangedItem);
  EXPECT_THAT(LogWith("clsProtProc.AppendToMetaDataTxtFile: query has been appended"), SizeIs(1));
}

TEST_F(MetaDataWriterTest, OtherModesReadAndWriteNothing) {
  for (int32_t mode : {1, 3}) {
    g_->geConnectMode = mode;
    Send(Review(), s_.calendar);
  }
  // These are the IDs the two sends would draw in a new world; neither may have a record in modes
  // 1 and 3.
  EXPECT_EQ(SubjectOf("PC1_000001"), "<none>");
  EXPECT_EQ(SubjectOf("PC1_000002"), "<none>");
}

TEST_F(MetaDataWriterTest, DeletionsOfRecords) {
  ASSERT_EQ(Insert("PC1_000001", "L000", "Mine"), 1);
  ASSERT_EQ(Insert("PC2_000002", "L001", "Theirs"), 1);
  ASSERT_EQ(Insert("PC1_000003", "L000", "Also mine"), 1);
  // A deleted item: "APPDEL" to the partners, and its record goes.
  proc_->CreateAppDelMsg(s_.calendar, "PC1_000003");
  EXPECT_THAT(Content("PC2"), ::testing::StartsWith("APPDEL#$PC1_000003#%Personal Folders0#$"
                                                    "Calendar1#*PC1_F000001#%"));
  EXPECT_THAT(Files("PC3"), SizeIs(1));
  // This record has to be gone before the folder is cleared below; otherwise two records of this
  // computer would be deleted there and not the one that the log reports.
  EXPECT_EQ(SubjectOf("PC1_000003"), "<none>");
  // A folder synced afresh loses this computer's records only.
  proc_->InitSyncDelMetaData("PC1_F000001");
  EXPECT_EQ(SubjectOf("PC1_000001"), "<none>");
  EXPECT_EQ(SubjectOf("PC2_000002"), "Theirs");
  EXPECT_THAT(LogWith("clsAppProc.InitSyncDelMetaData: 1 records have been deleted"), SizeIs(1));
  // In local mode the deletion waits in the queue.
  g_->gbLocalModeLAN = true;
  proc_->DelAppFromMetaData("PC2_000002");
  EXPECT_EQ(SubjectOf("PC2_000002"), "Theirs");
  EXPECT_THAT(LogWith("clsProtProc.AppendToMetaDataTxtFile: query has been appended"), SizeIs(1));
}

TEST_F(MetaDataWriterTest, LookupAndInsertOfTheProcessor) {
  const ol::mapi::Message item = Review();
  // The ID is passed in and may be overwritten: with no matching record it is of no use to the
  // caller, and on a match it is replaced by the recorded PC2_000006.
  std::string id = "PC1_000005";
  EXPECT_FALSE(proc_->AppExistsInMDonLogicalID(item, id, "PC1_F000001", false));
  proc_->InsertIntoMetaData(item, "PC2_000006", "PC1_F000001", false, false);
  EXPECT_EQ(SubjectOf("PC2_000006"), "Review");
  EXPECT_TRUE(proc_->AppExistsInMDonLogicalID(item, id, "PC1_F000001", false));
  EXPECT_EQ(id, "PC2_000006");
}

}  // namespace
}  // namespace tov
