// A small world for the appointment wrapper's tests: one machine outside
// UTC with the standard profile, engine globals on it, a folder monitor that
// keeps the program's named properties in the store and notes the item IDs,
// deletions and delete messages it gives, a processor whose searches walk
// the folder, and a wrapper whose shared item helpers follow their rules
// here until the shared module has them.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "platform/core/Error.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

// What the folder monitor answers and what it was asked to do.
struct AppMonitorState {
  // A folder with no entry here gets the ID "" from GetFldID.
  std::map<std::string, std::string> folder_ids;  // by folder entry ID
  std::set<std::string> synced;                   // folder entry IDs
  std::set<std::string> read_only;
  // Folder entry ID -> the partners' names it is synced with.
  std::map<std::string, std::set<std::string>> synced_with;
  // Used and then raised by GetNextItemID, so a fresh state gives PC1_000001, then PC1_000002.
  int32_t next_id = 1;
  // False: named properties are assigned and left for the item's own save,
  // as the host's view that has not yet written them.
  bool commit_named = true;
  std::vector<std::string> calls;  // "DeleteItem(subject,False)", "ITMDEL(id)"
};

// Answers questions about folders from the shared AppMonitorState, while item data goes through
// named properties in the store. The state is held by shared pointer, so a test can change the
// answers after the monitor has been made.
class AppFolderMonitor : public clsFolderMonitor {
 public:
  AppFolderMonitor(SrvGlobals& g, std::shared_ptr<AppMonitorState> state)
      : clsFolderMonitor(g), g_(g), s_(std::move(state)) {}

  std::string GetFldID(const ol::mapi::Folder& poFld) override {
    const auto it = s_->folder_ids.find(poFld.EntryID());
    return it == s_->folder_ids.end() ? std::string() : it->second;
  }
  bool IsSynced(const ol::mapi::Folder& poFld) override {
    // The test for no folder comes first, so an empty folder is simply not synced and its entry ID
    // is not asked for.
    return !poFld.IsNothing() && s_->synced.count(poFld.EntryID()) > 0;
  }
  bool IsFldReadOnly(const ol::mapi::Folder& poFld) override {
    return s_->read_only.count(poFld.EntryID()) > 0;
  }
  // Looks up the folder by entry ID and then the partner by its Name, not its ID. This is separate
  // from the synced set: a folder can be synced and still have no partner here.
  bool IsSyncedWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp) override {
    const auto it = s_->synced_with.find(poFld.EntryID());
    return it != s_->synced_with.end() && it->second.count(poComp.Name()) > 0;
  }
  std::string GetNextItemID(const ol::mapi::Folder&, const std::string& psIDtype,
                            int32_t) override {
    s_->calls.push_back("GetNextItemID(" + psIDtype + ")");
    std::string n = std::to_string(s_->next_id++);
    // Pads the number to six digits, so 12 gives PC1_000012. The padding length holds for numbers
    // of up to six digits.
    return "PC1_" + std::string(6 - n.size(), '0') + n;
  }
  // The form code picks the type: 2 is Boolean, 4 is a long, and the rest read as text. A property
  // that is not there reads as false, 0 or "", so a caller cannot tell it from one that holds that
  // value.
  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override {
    if (poItem.IsNothing()) return Variant(std::string());
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, false);
    // A MAPI property tag carries the type in its low 16 bits, so the type is or-ed into the ID.
    // An ID of 0 skips the read and leaves v empty, which the switch below turns into the form's
    // default.
    const Variant v =
        id ? utils.GetOneProp(poItem, static_cast<uint32_t>(id) | TypeOf(eMapiType)) : Variant();
    switch (eMapiType) {
      case 2:
        return v.IsEmpty() ? Variant(false) : Variant(v.ToBool());
      case 4:
        return v.IsEmpty() ? Variant(int32_t{0}) : Variant(v.ToInt32());
      default: {
        std::string text = v.IsEmpty() ? std::string() : v.ToString();
        // Line breaks are taken out on reading, so "a\r\nb" comes back as "ab" and does not equal
        // the text that was written. A lone \r or \n stays.
        for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
        return Variant(text);
      }
    }
  }
  void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                    const Variant& pvValue, int32_t eMapiType) override {
    const ol::mapi::Utils utils(g_.machine());
    // Here the last argument is true, unlike in GetNamedProp, so that a name used for the first
    // time gets an ID to write under.
    const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, true);
    Variant value;
    // The value is converted to the form's own type first, so that it agrees with the type in the
    // tag below.
    switch (eMapiType) {
      case 2:
        value = Variant(pvValue.ToBool());
        break;
      case 4:
        value = Variant(pvValue.ToInt32());
        break;
      default:
        value = Variant(pvValue.ToString());
    }
    utils.HrSetOneProp(poItem, static_cast<uint32_t>(id) | TypeOf(eMapiType), value,
                       s_->commit_named);
  }
  std::string GetItemID(const ol::mapi::Message& poItem) override {
    return GetNamedProp(poItem, "kxSCid", 0).ToString();
  }
  void SetItemID(const ol::mapi::Message& poItem, const std::string& psID) override {
    SetNamedProp(poItem, "kxSCid", Variant(psID), 0);
  }
  // The stamp comes from the test machine's clock, not the real one, and is kept as text.
  void SetToviLMT(const ol::mapi::Message& poItem) override {
    SetNamedProp(poItem, "kxToviLMT", Variant(os::date::FormatFixed(g_.machine().clock().Now())),
                 0);
  }
  void SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                          const std::string& psFldID) override {
    SetItemID(poItem, psID);
    SetNamedProp(poItem, "kxFldID", Variant(psFldID), 0);
    SetToviLMT(poItem);
  }
  // Notes the call, marks the item with DelByTovi ("1" for a permanent delete, "2" otherwise) and
  // then deletes it. The subject is read and the mark written while the item is still in place.
  void DeleteItem(const ol::mapi::Message& poItem, bool pbDelPermanent) override {
    s_->calls.push_back("DeleteItem(" + poItem.Subject() + "," +
                        (pbDelPermanent ? "True" : "False") + ")");
    const bool commit = s_->commit_named;
    // The mark has to be written at once, since the delete follows and no save of the item comes
    // between. The test's own setting is put back right after.
    s_->commit_named = true;
    SetNamedProp(poItem, "DelByTovi", Variant(pbDelPermanent ? "1" : "2"), 0);
    s_->commit_named = commit;
    poItem.Delete();
    // In Outlook a first delete moves an item to Deleted Items and a delete there removes it for
    // good, hence the second call.
    if (pbDelPermanent) poItem.Delete();
  }
  // Only the ID is noted; the folder and the partner list leave no trace in calls.
  void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    s_->calls.push_back("ITMDEL(" + psID + ")");
  }
  // Leaves kxSCid as it is, unlike SetIDsInNamedProps.
  void SetToviLMTandFldID(const ol::mapi::Message& poItem, const std::string& psFldID) override {
    SetNamedProp(poItem, "kxFldID", Variant(psFldID), 0);
    SetToviLMT(poItem);
  }
  void SendSyncCompsMsgs(const ol::mapi::Folder& poFld, bool) override {
    s_->calls.push_back("SYNCMP(" + poFld.Name() + ")");
  }
  void AddIDtoItemIDs(const ol::mapi::Folder&, const std::string& psID) override {
    s_->calls.push_back("AddIDtoItemIDs(" + psID + ")");
  }

 private:
  // Reading and writing both build their tags through this map, so the same name and form lead to
  // the same property. Codes other than 2 and 4 mean text; the text calls here pass 0.
  static uint16_t TypeOf(int32_t form) {
    switch (form) {
      case 2:
        return ol::pt::kBoolean;
      case 4:
        return ol::pt::kLong;
      default:
        return ol::pt::kString8;
    }
  }

  SrvGlobals& g_;
  std::shared_ptr<AppMonitorState> s_;
};

// The processor's searches over the folder itself: birthdays by their
// subject, matches on GMT start and end, location and subject.
class TestAppProcessor : public clsAppProcessor {
 public:
  explicit TestAppProcessor(SrvGlobals& g) : clsAppProcessor(g), g_(g) {}

  // No date stays "", as the header's logical ID is then filled elsewhere.
  std::string Gmt(Date local) const {
    if (local == Date::NoDate()) return "";
    return os::date::FormatFixed(ol::mapi::Utils(g_.machine()).LocalToGMT(local));
  }

  // The word may stand anywhere in the subject but must have this case: "Birthday lunch" counts,
  // "birthday" and "Anniversary" do not.
  bool IsBirthdayOrAnniv(const ol::Object& poApp, bool) override {
    const std::string subject = ol::mapi::Message::From(poApp).Subject();
    return subject.find("Birthday") != std::string::npos;
  }
  FoundItems FindAppOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psStart,
                                const std::string& psEnd, const std::string& psLocation,
                                std::string& psSubject, bool&, bool, bool, bool) override {
    // Noted before the search runs, so a search without a match is listed too.
    searches.push_back(psStart + "|" + psEnd + "|" + psLocation + "|" + psSubject);
    FoundItems out;
    // The list is made before the loop, so a search that matches nothing returns an empty list and
    // not a missing one.
    out.items.emplace();
    const ol::mapi::Utils utils(g_.machine());
    for (const ol::mapi::Message& m : poFld.Items()) {
      const ol::Item item = ol::Item::From(m);
      // Item times are local and the arguments are GMT text, so both times are converted and then
      // compared as exact strings. In Amsterdam the Review item's start, 10:00 on 5 March 2024, is
      // compared as 09:00. Start, end, location and subject must all agree.
      if (os::date::FormatFixed(utils.LocalToGMT(item.Get("Start").ToDate())) == psStart &&
          os::date::FormatFixed(utils.LocalToGMT(item.Get("End").ToDate())) == psEnd &&
          item.Get("Location").ToString() == psLocation && item.Subject() == psSubject)
        out.items->push_back(m);
    }
    return out;
  }
  void SetAppIdInCnt(const ol::Object& poApp, const std::string& psAppID) override {
    linked.push_back(ol::mapi::Message::From(poApp).Subject() + "|" + psAppID);
  }
  int32_t GetAppLabelColor(const ol::Object&) override { return label_color; }
  void GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStart,
                           std::string& psEnd) override {
    const ol::mapi::Message m = ol::mapi::Message::From(poApp);
    psStart = Gmt(m.Get("Start").ToDate());
    psEnd = Gmt(m.Get("End").ToDate());
  }
  void GetGMTstartdueDates(const ol::Object& poTask, std::string& psStart,
                           std::string& psDue) override {
    const ol::mapi::Message m = ol::mapi::Message::From(poTask);
    // Task dates are converted like any other time: midnight on 5 March 2024 in Amsterdam becomes
    // 23:00 GMT on 4 March.
    psStart = Gmt(m.Get("StartDate").ToDate());
    psDue = Gmt(m.Get("DueDate").ToDate());
  }
  // Only notes the subject. No named property is written, so the kx mirrors keep the values they
  // had before the call.
  void SetPropsInNamedProps(const ol::Object& poItem, bool, MirrorWriter*) override {
    baselines.push_back(ol::mapi::Message::From(poItem).Subject());
  }

  std::vector<std::string> searches;
  std::vector<std::string> linked;
  std::vector<std::string> baselines;
  // Returned by GetAppLabelColor for whatever item is asked about, until a test sets another
  // value.
  int32_t label_color = 0;

 private:
  SrvGlobals& g_;
};

// The wrapper with the shared item helpers as their rules say.
class TestAppointment : public clsAppointment {
 public:
  explicit TestAppointment(SrvGlobals& g) : clsAppointment(g), g_(g) {}

  // The answer HasBodyChanged gives; asking does not reset it, unlike the mirror checks below,
  // which report a change once.
  bool body_changed = false;

 protected:
  // Compares the value with its mirror in a named property and brings the mirror up to date, so a
  // second call with the same value returns false. A missing mirror reads as 0: on a new item the
  // value 0 is no change, while 3 is.
  bool HasLongFieldChanged(const ol::Object& poItem, const std::string& psProp,
                           int32_t plValue) override {
    const int32_t mirror = Monitor().GetNamedProp(Msg(poItem), psProp, 4).ToInt32();
    if (mirror == plValue) return false;
    Monitor().SetNamedProp(Msg(poItem), psProp, Variant(plValue), 4);
    return true;
  }
  // Keeps the mirror as text, with "" for no date, and updates it whenever it reports a change.
  // Asking therefore alters the item, and the same question asked again gives false.
  bool HasDateFieldChanged(const ol::Object& poItem, const std::string& psProp,
                           const Variant& pvDate) override {
    std::string mirror = Monitor().GetNamedProp(Msg(poItem), psProp, 0).ToString();
    const Date d = pvDate.ToDate();
    // A date counts as set when its year is 1901 to 2199, or when it is a bare time of day, such
    // as 0.5 for noon. Serial 0 and the year 4501, which Outlook uses for no date, count as not
    // set.
    const bool set = (d.Serial() >= 1.0 && d.Year() >= 1901 && d.Year() <= 2199) ||
                     (d.Serial() < 1.0 && d.Serial() > 0.0);
    if (!set) {
      // Going from no date to no date is no change, and a mirror that holds no valid date is
      // treated as none. Only a valid old date is cleared and reported.
      if (mirror.empty() || !IsValidDateTime(g_, Variant(kxCDate(g_, mirror)))) return false;
      Monitor().SetNamedProp(Msg(poItem), psProp, Variant(std::string()), 0);
      return true;
    }
    if (!mirror.empty()) {
      const Date m = kxCDate(g_, mirror);
      const auto minutes = [](Date x) {
        // Compares whole minutes, so 10:00:10 and 10:00:50 are equal while 10:00:50 and 10:01:05
        // differ. The small addition keeps a serial that falls just under a full minute, say
        // 599.99999999 for 600, from being floored to the minute before.
        return static_cast<int64_t>(std::floor(x.Serial() * 1440.0 + 1e-7));
      };
      if (minutes(m) == minutes(d)) return false;
    }
    Monitor().SetNamedProp(Msg(poItem), psProp, Variant(os::date::FormatFixed(d)), 0);
    return true;
  }
  std::string GetLinksNamedProp(const ol::Object& poItem) override {
    std::string names;
    const ol::Links links = Msg(poItem).Links();
    // Links are counted from 1, and the separator goes before each name but the first: A and B
    // give "A; B".
    for (int32_t i = 1; i <= links.Count(); ++i)
      names += (i > 1 ? "; " : "") + links.Item(i).Name();
    return names;
  }
  std::string GetFlagDueBy(const ol::Object& poItem) override {
    const Date d = Msg(poItem).Get("FlagDueBy").ToDate();
    // Both NoDate and serial 0 mean that no due time is set.
    return d == Date::NoDate() || d.Serial() == 0.0 ? std::string() : os::date::FormatFixed(d);
  }
  std::string GetFlagRequest(const ol::Object& poItem) override {
    const std::string request = Msg(poItem).Get("FlagRequest").ToString();
    // "Follow up" is Outlook's standard flag text, so it is treated like an empty request; other
    // text is returned as it stands.
    return request == "Follow up" ? std::string() : request;
  }
  // Adds to its three outputs and never clears them, so the caller must set them up first and can
  // pass them through several checks. For each flag that differs from its kx mirror, the mirror is
  // updated and the name added, giving for example " ReminderSet ReminderPlaySound" with a leading
  // space. A missing mirror reads as false, so on a new item only flags that are on are reported.
  void HasReminderFieldsChanged(const ol::Object& poItem, bool& pbChanged, std::string& psChanges,
                                std::set<std::string>& pcolFlags) override {
    for (const char* name : {"ReminderSet", "ReminderPlaySound", "ReminderOverrideDefault"}) {
      const bool now = Msg(poItem).Get(name).ToBool();
      if (now == Monitor().GetNamedProp(Msg(poItem), std::string("kx") + name, 2).ToBool())
        continue;
      Monitor().SetNamedProp(Msg(poItem), std::string("kx") + name, Variant(now), 2);
      pcolFlags.insert(name);
      pbChanged = true;
      psChanges += std::string(" ") + name;
    }
  }
  bool HasBodyChanged(const ol::Object&) override { return body_changed; }
  std::string GetLinksStr(const ol::Object& poItem) override { return GetLinksNamedProp(poItem); }
  // The mirror holds "#" and a checksum in place of the password text, which is enough to compare
  // two states. No password stays "", which cannot equal a mirror that begins with "#".
  std::string PasswordMirror(const std::string& psPassword) override {
    return psPassword.empty() ? std::string() : "#" + std::to_string(kxStrChecksum(psPassword));
  }

 private:
  static ol::mapi::Message Msg(const ol::Object& o) { return ol::mapi::Message::From(o); }
  // Fetched from the globals on each call, so a wrapper follows a test that puts another monitor
  // in gofldmon.
  clsFolderMonitor& Monitor() { return *g_.gofldmon; }
  SrvGlobals& g_;
};

// Builds the world in its constructor, so a derived fixture can replace parts of it, such as the
// globals or the monitor, in its own constructor before the test body runs.
class AppointmentWorldTest : public ::testing::Test {
 protected:
  // pzZone: the time zone of this computer.
  explicit AppointmentWorldTest(const char* pzZone = "Europe/Amsterdam")
      : machine_(lan_.AddMachine({.name = "PC1", .zone = pzZone})) {
    g_ = std::make_unique<TestSrvGlobals>(machine_, services_);
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    // The host's version as the start-up reads it from the add-in.
    g_->outlookYear = 2013;
    g_->gofldmon = std::make_shared<AppFolderMonitor>(*g_, mon_);
    // proc_ keeps the test type beside the pointer in the globals, so tests can read searches,
    // linked and baselines.
    proc_ = std::make_shared<TestAppProcessor>(*g_);
    g_->goAppProc = proc_;
    g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
    g_->goRDOSession = w_.Session();
    g_->goCalendarFld = s_.calendar;
    g_->goTasksFld = s_.tasks;
    mon_->folder_ids[s_.calendar.EntryID()] = "PC1_F000001";
    mon_->folder_ids[s_.tasks.EntryID()] = "PC1_F000002";
    // Both folders start as synced, but synced_with stays empty: no partner shares them until a
    // test adds one.
    mon_->synced = {s_.calendar.EntryID(), s_.tasks.EntryID()};
  }

  // A saved appointment, or task, with the item ID given.
  ol::mapi::Message Review(const std::string& id = "") {
    auto b = w_.NewItem(s_.calendar)
                 .Set("Subject", "Review")
                 .Set("Start", At("3/5/2024 10:00:00 AM"))
                 .Set("End", At("3/5/2024 11:00:00 AM"))
                 .Set("Location", "Room 1");
    // Without an ID the property is not written at all, and GetItemID then gives "", as for an
    // item the program has not seen.
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  ol::mapi::Message Task(const std::string& id = "") {
    auto b = w_.NewItem(s_.tasks)
                 .Set("Subject", "Buy milk")
                 .Set("StartDate", At("3/5/2024"))
                 .Set("DueDate", At("3/7/2024"));
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }

  SrvGlobals& g() { return *g_; }
  clsFolderMonitor& fldmon() { return *g_->gofldmon; }
  // The text must be one that ParseFixed can read, as the result is used without a check.
  Date At(const char* text) { return *os::date::ParseFixed(text); }

  // A wrapper bound to the item in its folder.
  std::unique_ptr<TestAppointment> Wrap(const ol::Object& item, const ol::mapi::Folder& folder) {
    // The wrapper keeps a reference to the globals, so it must not outlive the fixture's g_.
    auto app = std::make_unique<TestAppointment>(*g_);
    app->AppItem(item, folder);
    return app;
  }
  // Reads with the text form, so it fits properties written as text, such as kxSCid or kxFldID.
  std::string Named(const ol::Object& item, const std::string& name) {
    return fldmon().GetNamedProp(ol::mapi::Message::From(item), name, 0).ToString();
  }
  void SetNamed(const ol::Object& item, const std::string& name, const Variant& v, int32_t form) {
    fldmon().SetNamedProp(ol::mapi::Message::From(item), name, v, form);
  }
  // The main log's lines holding `part`, without their date stamps.
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : ReadLines(machine_, g_->logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  // The order of these members matters, as C++ builds them from the top down and destroys them in
  // reverse. lan_ needs the path of tmp_, machine_ comes from lan_, and w_ and s_ stand on the
  // machine. g_ comes after them, so it is gone before the machine it was made with.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& machine_;
  ol::testing::OutlookWorld w_{machine_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::shared_ptr<AppMonitorState> mon_ = std::make_shared<AppMonitorState>();
  std::unique_ptr<TestSrvGlobals> g_;
  std::shared_ptr<TestAppProcessor> proc_;
};

}  // namespace tov::testing
