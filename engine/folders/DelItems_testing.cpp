/*
 * Provides a folder monitor and a ready-made engine for tests of the deleted-items wrapper.
 * DelItemsMonitor keeps item IDs as real named properties on the test messages, answers questions
 * about sharing from sets the test fills, and writes deletion messages and stop requests to calls
 * as text instead of carrying them out. DelItemsWorld starts an engine on machine PC1 with one
 * partner, PC2, installs that monitor and points a clsFldDelItmsWrap at the deleted folder. Tests
 * then create items, let the wrapper process its changes and compare calls, the properties and the
 * log.
 */
#include "engine/folders/DelItems_testing.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/Folders_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsMsg.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"
#include "platform/os/Loop_testing.h"

namespace tov::testing {
using namespace ItemGeneral;
namespace {

// The "-" lets a call with no folder be recorded like the others.
std::string NameOf(const ol::mapi::Folder& f) { return f.IsNothing() ? "-" : f.Name(); }

}  // namespace

// The answer is a string in each case: no item, an unknown property name and a property that is
// not set all give "". A fault set for the property is raised only when there is an item.
Variant DelItemsMonitor::GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                                      int32_t) {
  if (poItem.IsNothing()) return Variant(std::string());
  if (read_faults.count(psProp)) Raise(read_faults.at(psProp), "clsFldMon.GetNamedProp");
  const ol::mapi::Utils utils(globals().machine());
  // The false asks for the ID without registering the name, so a mere read adds nothing; an ID of
  // 0 means the name is unknown. The ID joined with the string type makes the property tag.
  const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, false);
  const Variant v =
      id ? utils.GetOneProp(poItem, static_cast<uint32_t>(id) | ol::pt::kString8) : Variant();
  return Variant(v.IsEmpty() ? std::string() : v.ToString());
}

void DelItemsMonitor::SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                                   const Variant& pvValue, int32_t) {
  const ol::mapi::Utils utils(globals().machine());
  // Here the name is registered when it is new. Values are stored as strings, the one type
  // GetNamedProp asks for.
  const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, true);
  utils.HrSetOneProp(poItem, static_cast<uint32_t>(id) | ol::pt::kString8,
                     Variant(pvValue.ToString()), true);
}

// As this goes through GetNamedProp, a read fault set for "kxSCid" also strikes the searches, the
// sharing checks and the deletion records that need the ID.
std::string DelItemsMonitor::GetItemID(const ol::mapi::Message& poItem) {
  return GetNamedProp(poItem, "kxSCid", 0).ToString();
}

void DelItemsMonitor::SetItemID(const ol::mapi::Message& poItem, const std::string& psID) {
  SetNamedProp(poItem, "kxSCid", Variant(psID), 0);
}

int32_t DelItemsMonitor::GetNamedPropTag(const ol::mapi::Folder& poFld,
                                         const std::string& sPropertyName, int32_t) {
  return poFld.GetIDsFromNames(ol::kProgramSet, sPropertyName) | ol::pt::kString8;
}

// Returns the first match but walks on to notice a second: with IDs A, B, A a search for A gives
// the first item and sets pbDupsFound. The flag is never cleared here, so the caller must start it
// at false. An empty psID matches items without an ID.
ol::mapi::Message DelItemsMonitor::FindItemInFolder(const std::string& psID,
                                                    const ol::mapi::Folder& poFld,
                                                    bool& pbDupsFound) {
  ol::mapi::Message found;
  for (const ol::mapi::Message& m : poFld.Items()) {
    if (GetItemID(m) != psID) continue;
    if (!found.IsNothing()) pbDupsFound = true;
    if (found.IsNothing()) found = m;
  }
  return found;
}

// Leaves an entry such as "ITMDEL X1 Tasks"; the partner list and the flag are not recorded.
void DelItemsMonitor::CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                                       const PartnerList*, bool) {
  calls.push_back("ITMDEL " + psID + " " + NameOf(poFld));
}

// Each kind of item yields four strings, with blanks filling up, so that two results can be
// compared as whole vectors. A contact goes by names, company and address, a note by subject and
// body, and the rest by subject alone.
std::vector<std::string> DelItemsMonitor::GetItemLogicalIDs(const ol::mapi::Message& poItem) {
  if (logical_id_fault) Raise(logical_id_fault, "ItemGeneral.GetItemLogicalIDs");
  if (IsContactItem(poItem))
    return {poItem.Get("FirstName").ToString(), poItem.Get("LastName").ToString(),
            poItem.Get("CompanyName").ToString(), poItem.Get("Email1Address").ToString()};
  if (IsNoteItem(poItem)) return {poItem.Subject(), poItem.Body(), "", ""};
  return {poItem.Subject(), "", "", ""};
}

std::optional<std::vector<ol::mapi::Message>> DelItemsMonitor::FindItemsOnLogicalID(
    const ol::mapi::Folder& poFld, const ol::mapi::Message& poItem,
    const std::vector<std::string>& pasLogIDs) {
  // No value means that this kind of item cannot be searched for, as opposed to an empty vector,
  // which means that nothing matched.
  if (!IsContactItem(poItem) && !IsTaskOrAppointment(poItem) && !IsNoteItem(poItem) &&
      !IsMailOrPost(poItem))
    return std::nullopt;
  std::vector<ol::mapi::Message> found;
  for (const ol::mapi::Message& m : poFld.Items()) {
    // Items already marked "duplicateID" are passed over. poItem itself is not, so it can be among
    // the results when it lies in poFld.
    if (m.TypeName() != poItem.TypeName() || GetItemID(m) == "duplicateID") continue;
    if (GetItemLogicalIDs(m) == pasLogIDs) found.push_back(m);
  }
  return found;
}

// Goes by the subject alone, and by the capital letter too: "birthday" does not count.
bool DelItemsMonitor::IsBirthdayOrAnniv(const ol::mapi::Message& poItem) {
  return poItem.Subject().find("Birthday") != std::string::npos;
}

// The test decides by putting the item's ID into shared; IsAppShared looks in the same set.
bool DelItemsMonitor::IsContactShared(const ol::mapi::Message& poItem) {
  return shared.count(GetItemID(poItem)) > 0;
}

void DelItemsMonitor::CreateContDelMsg(const ol::mapi::Message& poItem,
                                       const ol::mapi::Folder& poFld, bool pbIsSynced) {
  calls.push_back("CNTDEL " + GetItemID(poItem) + " " + NameOf(poFld) + " " +
                  (pbIsSynced ? "synced" : "shared"));
}

bool DelItemsMonitor::IsAppShared(const ol::mapi::Message& poItem) {
  return shared.count(GetItemID(poItem)) > 0;
}

void DelItemsMonitor::CreateAppDelMsg(const ol::mapi::Message& poItem,
                                      const ol::mapi::Folder& poFld, bool pbIsSynced) {
  calls.push_back("APPDEL " + GetItemID(poItem) + " " + NameOf(poFld) + " " +
                  (pbIsSynced ? "synced" : "shared"));
}

// A test can give a folder an ID by its EntryID; other folders get theirs from the real monitor.
std::string DelItemsMonitor::GetFldID(const ol::mapi::Folder& poFld) {
  const auto it = folder_ids.find(poFld.EntryID());
  return it == folder_ids.end() ? clsFolderMonitor::GetFldID(poFld) : it->second;
}

// Only what departs from the plain case is added, so a full entry reads "stop Tasks keeping
// wrappers with PC2".
void DelItemsMonitor::StopFldAndSubfldsSyncing(const ol::mapi::Folder& poFld, bool pbDeleteWrappers,
                                               clsComputer* poComp) {
  calls.push_back("stop " + NameOf(poFld) + (pbDeleteWrappers ? "" : " keeping wrappers") +
                  (poComp ? " with " + poComp->Name() : ""));
}

DelItemsWorld::DelItemsWorld()
    : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
  os::testing::FailOnUncaught(pc_.loop());
  // Set before the engine is created, so that timers firing during the start are handled too.
  services_->on_timer = [this](SrvGlobals& g, const std::string& name) {
    if (name == "TimeOut") g.gbTimeOutFired = true;
    if (name == "dialogTimeOut" && g.goMsg) g.goMsg->TimeOutFired();
    // The wrapper acts on this timer only while dispatch_item_deleted_ is set, and the check of
    // wrap_ covers the time before it is made and after it is released.
    if (name == "ItemDeleted" && dispatch_item_deleted_ && wrap_) wrap_->ProcessChanges();
  };
  engine_ = clsInt::Create(pc_, services_);
  engine_->Advise(sink_);
  engine_->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), "");
  g().goRDOSession = w_.Session();
  monitor_ = std::make_shared<DelItemsMonitor>(g());
  g().gofldmon = monitor_;
  g().gbMonitoring = true;
  pc2_ = std::make_shared<clsComputer>(g());
  pc2_->ID("L001");
  pc2_->Name("PC2");
  g().gaComputers = {pc2_};
  g().gbHasSyncFlds = true;
  wrap_ = std::make_shared<clsFldDelItmsWrap>(g());
  // Comes last, when the session, the monitor and the partner are all in place.
  wrap_->SetFolder(s_.deleted);
}

DelItemsWorld::~DelItemsWorld() {
  // The wrapper goes first, while the monitor still exists. The monitor is held both by the
  // globals and by monitor_, so both references have to be dropped.
  wrap_.reset();
  g().gofldmon.reset();
  monitor_.reset();
  g().goInt.reset();
}

std::vector<std::string> DelItemsWorld::Log() {
  return ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
}

std::vector<std::string> DelItemsWorld::LogWith(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : Log())
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

ol::mapi::Message DelItemsWorld::Item(const ol::mapi::Folder& f, const std::string& id,
                                      const std::string& fld_id, ol::testing::Values values) {
  ol::testing::ItemBuilder b = w_.NewItem(f);
  for (const auto& [name, value] : values) b.Set(name, value);
  // An empty id leaves the property off the item altogether instead of storing an empty string;
  // fld_id below works the same way.
  if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", Variant(id), ol::pt::kString8);
  if (!fld_id.empty()) b.Named(ol::kProgramSet, "kxFldID", Variant(fld_id), ol::pt::kString8);
  return b.Save();
}

std::string DelItemsWorld::Named(const ol::mapi::Message& item, const std::string& prop) {
  return monitor_->GetNamedProp(item, prop, 0).ToString();
}

std::shared_ptr<clsFolder> DelItemsWorld::Wrapped(const ol::mapi::Folder& f,
                                                  const std::string& fld_id, bool synced) {
  // The folder's ID is written as a hidden item before Wrap is called, so the wrapper is made for
  // a folder that already has it.
  w_.NewHidden(f, "TovimerFolderID").Set("Body", fld_id).Save();
  if (synced) {
    const std::string list = ";" + fld_id + ";";
    // The partner gets a list with this one folder, ";F1;" for the ID F1, in the property for its
    // kind: 2 is the contact item type and 0 the mail type, and other kinds go with the
    // appointments.
    switch (f.DefaultItemType()) {
      case 2:
        pc2_->SyncCntFolders(list);
        break;
      case 0:
        pc2_->SyncMailFolders(list);
        break;
      default:
        pc2_->SyncAppFolders(list);
    }
  }
  return FolderMonitorTesting::Wrap(*monitor_, f);
}

int DelItemsWorld::TimerCalls(const std::string& name) {
  int n = 0;
  // The bracket keeps "TimeOut" from counting a longer name that begins the same, and position 0
  // limits the match to the start of the entry.
  for (const std::string& e : *services_->events)
    if (e.rfind(name + "(", 0) == 0) ++n;
  return n;
}

}  // namespace tov::testing
