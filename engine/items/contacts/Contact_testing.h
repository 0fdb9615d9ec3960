// A small world for the contact wrapper's tests: one machine outside UTC
// with the standard profile, engine globals on it, the real contact and
// appointment processors, and a folder monitor that keeps the program's
// named properties in the store, answers the synced folders and the next
// item ID, and fails the mirror reads a test names.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "platform/core/Error.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

// Answers the contact code's folder questions from the public members below, which a test fills
// in, while named properties still go through the base class into the store. Where a member holds
// nothing for a folder, the answer is a plain default instead of an error.
class ContactFolderMonitor : public clsFolderMonitor {
 public:
  explicit ContactFolderMonitor(SrvGlobals& g) : clsFolderMonitor(g) {}

  ol::mapi::Folder GetRDOfld(const ol::Object& poFld) override {
    return ol::mapi::Folder::From(poFld);
  }
  // A folder counts as synced when its entry ID is in `synced`. The test for nothing comes first,
  // so an empty folder is answered with false and its entry ID is not read.
  bool IsSynced(const ol::mapi::Folder& poFld) override {
    return !poFld.IsNothing() && synced.count(poFld.EntryID()) > 0;
  }
  // One sequence serves every folder and ID type. With next_id at 7 the text is "7", five zeros go
  // before it, the result is "PCA_000007" and next_id becomes 8. The padding length is an unsigned
  // subtraction, so next_id must have at most six digits.
  std::string GetNextItemID(const ol::mapi::Folder&, const std::string& psIDtype,
                            int32_t peSource) override {
    calls.push_back("GetNextItemID(" + psIDtype + "," + std::to_string(peSource) + ")");
    const std::string n = std::to_string(next_id++);
    return "PCA_" + std::string(6 - n.size(), '0') + n;
  }
  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override {
    // The fault is looked up first, so a property named in read_faults raises its number before
    // on_read runs or the store is read. Otherwise on_read runs just before the base reads, and
    // what it changes on the item can still show in the result.
    if (read_faults.count(psProp)) Raise(read_faults.at(psProp), "clsFldMon.GetNamedProp");
    if (on_read) on_read(poItem, psProp);
    return clsFolderMonitor::GetNamedProp(poItem, psProp, eMapiType);
  }

  std::string GetFldID(const ol::mapi::Folder& poFld) override {
    const auto it = folder_ids.find(poFld.EntryID());
    return it == folder_ids.end() ? std::string() : it->second;
  }
  // Unless real_paths is set, the text is joined from the path, the default item type and the
  // listed ID: "P", 2 and "F1" give "P#2#*F1". A folder without a listed ID ends in "#*", and
  // pbNoID plays no part in this form.
  std::string CreateFolderPathAndType(const ol::mapi::Folder& poFld, bool pbNoID) override {
    if (real_paths) return clsFolderMonitor::CreateFolderPathAndType(poFld, pbNoID);
    return poFld.FolderPath() + "#" + std::to_string(poFld.DefaultItemType()) + "#*" +
           GetFldID(poFld);
  }
  // This method and the next two only leave a line in `calls`, in call order with the lines of
  // GetNextItemID. The base versions do not run.
  void SendSyncCompsMsgs(const ol::mapi::Folder& poFld, bool) override {
    calls.push_back("SYNCMP(" + poFld.Name() + ")");
  }
  void AddIDtoItemIDs(const ol::mapi::Folder&, const std::string& psID) override {
    calls.push_back("AddIDtoItemIDs(" + psID + ")");
  }
  void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    calls.push_back("ITMDEL(" + psID + ")");
  }
  void SetNamedPropUnsaved(const ol::mapi::Message& poItem, const std::string& psProp,
                           const Variant& pvValue, int32_t eMapiType) override {
    // Raised before the base assigns anything, so the item keeps the value it had for that
    // property.
    if (write_faults.count(psProp)) Raise(write_faults.at(psProp), "clsFldMon.SetNamedProp");
    clsFolderMonitor::SetNamedPropUnsaved(poItem, psProp, pvValue, eMapiType);
  }

  // Synced folders are synced with every partner unless named here.
  bool IsSyncedWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp) override {
    // `synced` decides first: a folder missing there is synced with no partner, whatever
    // synced_with holds. An entry with an empty set also means no partner, while having no entry
    // means all of them.
    if (!IsSynced(poFld)) return false;
    const auto it = synced_with.find(poFld.EntryID());
    return it == synced_with.end() || it->second.count(poComp.Name()) > 0;
  }
  bool IsFldReadOnly(const ol::mapi::Folder& poFld) override {
    return !poFld.IsNothing() && read_only.count(poFld.EntryID()) > 0;
  }

  // The monitored folders, in the monitor's order.
  std::optional<FolderList> GetAllMonFolders(bool, int32_t peFldType,
                                             bool pbOnlyFldsSynced) override {
    // A negative peFldType takes folders of every kind. The result is a list even when nothing
    // matches, never an empty optional.
    FolderList out;
    for (const ol::mapi::Folder& f : monitored)
      if ((peFldType < 0 || f.DefaultItemType() == peFldType) && (!pbOnlyFldsSynced || IsSynced(f)))
        out.push_back(f);
    return out;
  }
  // Folders by the path texts a test gives them.
  ol::mapi::Folder GetFldFromFldPath(const std::string& psFldPath, bool, bool, bool) override {
    // The path must match a test's text exactly. An unknown path gives an empty folder, and the
    // three flags change nothing.
    const auto it = paths.find(psFldPath);
    return it == paths.end() ? ol::mapi::Folder() : it->second;
  }
  // Listing a folder here does not make it synced; its entry ID must be in `synced` too before
  // pbOnlyFldsSynced lets it through.
  FolderList monitored;
  std::map<std::string, ol::mapi::Folder> paths;
  // Called at each named-property read.
  std::function<void(const ol::mapi::Message&, const std::string&)> on_read;
  std::set<std::string> synced;  // folder entry IDs
  std::set<std::string> read_only;
  std::map<std::string, std::set<std::string>> synced_with;  // partner names
  bool real_paths = false;
  std::map<std::string, std::string> folder_ids;
  // Starting at 7 keeps the first IDs handed out apart from the "PCA_000001" that Anna gives by
  // default.
  int32_t next_id = 7;
  // Property name to error number. An entry stays until the test removes it, so a repeated try
  // fails again.
  std::map<std::string, int32_t> read_faults, write_faults;
  std::vector<std::string> calls;
};

// The appointment processor's birthday links, noted.
class BirthdayAppProcessor : public clsAppProcessor {
 public:
  using clsAppProcessor::clsAppProcessor;
  void SetCntIdInNewBdOrAnn(bool b, const ol::Object& c) override { Note("new", b, c); }
  void UpdCorrAppBirthday(bool b, const ol::Object& c) override { Note("move", b, c); }
  void DelCorrAppBirthday(bool b, const ol::Object& c) override { Note("delete", b, c); }
  std::vector<std::string> calls;

 private:
  // The flag picks the middle word: "new", true and a contact with the subject Anna Berg give "new
  // birthday Anna Berg".
  void Note(const char* what, bool birthday, const ol::Object& c) {
    calls.push_back(std::string(what) + (birthday ? " birthday " : " anniversary ") +
                    ol::mapi::Message::From(c).Subject());
  }
};

// The engine's windows shown to the person (the tests' scripted user).
class ShowingSrvGlobals : public TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    // Names SrvGlobals outright, so the call passes over TestSrvGlobals and the window takes the
    // engine's own route.
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

class ContactWorldTest : public ::testing::Test {
 protected:
  // Init runs before the globals are filled in. The monitor and both processors are shared between
  // the globals and the fixture, so what a test sets on mon_ is what the contact code meets. Only
  // the standard contacts folder starts out synced.
  ContactWorldTest() : machine_(lan_.AddMachine({.name = "PC1", .zone = "Europe/Amsterdam"})) {
    g_ = std::make_unique<ShowingSrvGlobals>(machine_, services_);
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    g_->outlookYear = 2010;
    g_->gofldmon = mon_ = std::make_shared<ContactFolderMonitor>(*g_);
    g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
    g_->goRDOSession = w_.Session();
    g_->goContactsFld = s_.contacts;
    g_->goCalendarFld = s_.calendar;
    g_->goCntProc = proc_ = std::make_shared<clsContactProcessor>(*g_);
    g_->goAppProc = app_ = std::make_shared<BirthdayAppProcessor>(*g_);
    mon_->synced.insert(s_.contacts.EntryID());
  }

  // A saved contact; `id` "" leaves it without an item ID.
  ol::mapi::Message Anna(const std::string& id = "PCA_000001") {
    auto b = w_.NewItem(s_.contacts)
                 .Set("Subject", "Anna Berg")
                 .Set("FirstName", "Anna")
                 .Set("LastName", "Berg")
                 .Set("CompanyName", "Acme")
                 .Set("Email1Address", "anna@x.org")
                 .Set("FileAs", "Berg, Anna");
    // Without the ID, CntItem takes the contact for a new one. No mirrors are written here, so a
    // wrapper finds no old names until Baseline has run.
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  std::unique_ptr<clsContact> Wrap(const ol::Object& item,
                                   const ol::mapi::Folder& folder = ol::mapi::Folder()) {
    // With the default empty folder, CntItem works out the folder itself.
    auto c = std::make_unique<clsContact>(*g_);
    c->CntItem(item, folder);
    return c;
  }
  // Writes the mirrors of the contact as it is now, in one save.
  void Baseline(const ol::mapi::Message& item) {
    proc_->SetPropsInNamedProps(item);
    item.Save();
  }
  std::string Named(const ol::Object& item, const std::string& name) {
    // Reads through the monitor, so a read fault or an on_read hook set by the test acts here as
    // well.
    return mon_->GetNamedProp(ol::mapi::Message::From(item), name, 0).ToString();
  }
  // Changes assigned to the contact and not saved.
  static bool Dirty(const ol::Object& item) { return item.live()->dirty(); }
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    // The file name carries the name of the machine the constructor adds, PC1.
    for (auto& line : ReadLines(machine_, g_->logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  Date At(const char* text) { return *os::date::ParseFixed(text); }

  // Members are built in this order and torn down in reverse: the network needs the directory's
  // path, the machine comes from the network, and the Outlook world needs the machine. The
  // processors and the monitor stand after the globals, so the fixture lets go of them first.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& machine_;
  ol::testing::OutlookWorld w_{machine_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::unique_ptr<ShowingSrvGlobals> g_;
  std::shared_ptr<ContactFolderMonitor> mon_;
  std::shared_ptr<clsContactProcessor> proc_;
  std::shared_ptr<BirthdayAppProcessor> app_;
};

}  // namespace tov::testing
