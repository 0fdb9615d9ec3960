/*
 * Decides, before a received message reaches its handler, whether the computer that sent it may
 * have it acted on. RefusedAtGate asks MessageGate::Refusal for a reason: an empty string lets the
 * message through, any other text is logged and the message's files are deleted. Refusal looks up
 * the row for the message type in a fixed table, finds the folder the message names and applies
 * the row's rule to the sync relations held in the shared globals. Where no folder is found here
 * there is mostly nothing to compare, and the message goes on to its handler. A refused sync frame
 * also changes shared state, which decides how the data messages after it are treated.
 */
#include "engine/protocol/clsProtocolProc_Gate.h"

#include <algorithm>
#include <memory>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderPathText.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace gate {
namespace {

constexpr size_t kMaxNameLength = 255;

}  // namespace

// Each row joins the types that share a rule and a place for the folder. The field number counts
// from 0 over the "#%" parts: ITMDEL has 1, so in "id#%path" the path is the second part. Refusal
// passes a type that has no row, so a new message type needs one here. The string views point at
// literals and the rows are static, so both outlive every call.
const std::vector<Row>& Table() {
  // In the order of the dispatch.
  static const std::vector<Row> rows = {
      {{"SYNBEG", "SYNEND", "CMPBEG", "CMPEND", "FTPSSY", "FTPESY", "MSTCAT", "REFCOM"},
       Rule::kAnyPartner,
       Ref::kNone,
       0,
       false},
      {{"SYNFLB"}, Rule::kSyncFrame, Ref::kPath, 0, true},
      {{"SYNFLE"}, Rule::kSyncData, Ref::kPath, 0, false},
      {{"SYNFNO", "SYNCMP", "ASKCMP", "FLDURO"}, Rule::kPartner, Ref::kPath, 0, false},
      {{"SMREND"}, Rule::kPartner, Ref::kIDBeforeHash, 0, false},
      {{"CMPFLB", "CMPFLE"}, Rule::kHandler, Ref::kPath, 0, false},
      {{"ITMMOV"}, Rule::kItemMove, Ref::kPath, 1, false},
      {{"ITMDEL", "CNTDEL", "APPDEL"}, Rule::kItemDelete, Ref::kPath, 1, true},
      {{"DELBLK"}, Rule::kPartner, Ref::kPath, 1, false},
      {{"FLDMOV"}, Rule::kMove, Ref::kPath, 0, false},
      {{"FLDNEW"}, Rule::kNewFolder, Ref::kPath, 0, true},
      {{"FLDDEL"}, Rule::kPartner, Ref::kWholePath, 0, false},
      {{"FLDREN"}, Rule::kRename, Ref::kID, 0, false},
      {{"CNTUPD", "CNTNEW", "CMPCNT", "CPNWCN"}, Rule::kHandler, Ref::kPath, 1, false},
      {{"SYNWCN", "CNTSSH"}, Rule::kPartner, Ref::kPath, 1, false},
      {{"SYNCNT"}, Rule::kSyncData, Ref::kPath, 1, false},
      {{"CNTASK", "APPASK"}, Rule::kAskItem, Ref::kPath, 1, false},
      {{"DLIASK"}, Rule::kAskItem, Ref::kNone, 0, false},
      {{"DLINEW", "DLIUPD"}, Rule::kHandler, Ref::kPath, 1, false},
      {{"SYNWDL"}, Rule::kPartner, Ref::kPath, 1, false},
      {{"SYNDLI"}, Rule::kSyncData, Ref::kPath, 1, false},
      {{"APPSSH"}, Rule::kPartner, Ref::kPath, 1, false},
      {{"APPNEW", "APPUPD", "CPNWAP", "CMPAPN", "CPUPAP"}, Rule::kHandler, Ref::kPath, 3, false},
      {{"SYNWAP", "CMPAPP"}, Rule::kPartner, Ref::kPath, 3, false},
      {{"SYNAPP"}, Rule::kSyncData, Ref::kPath, 3, false},
      {{"NTENEW", "NTEUPD", "CPNWNT"}, Rule::kHandler, Ref::kPath, 3, false},
      {{"SYNWNT", "CMPNTE", "CMPNTN"}, Rule::kPartner, Ref::kPath, 3, false},
      {{"SYNNTE"}, Rule::kSyncData, Ref::kPath, 3, false},
      {{"JOUNEW", "JOUUPD"}, Rule::kHandler, Ref::kPath, 3, false},
      {{"SYNWJO"}, Rule::kPartner, Ref::kPath, 3, false},
      {{"SYNJOU"}, Rule::kSyncData, Ref::kPath, 3, false},
      {{"MAINEW", "MAIUPD", "MAIREQ", "MAIDCP", "CPNWMA"}, Rule::kHandler, Ref::kPath, 2, false},
      {{"SYNWMA"}, Rule::kPartner, Ref::kPath, 2, false},
      {{"SYNMAI"}, Rule::kSyncData, Ref::kPath, 2, false},
      {{"MAIASK"}, Rule::kPartner, Ref::kPath, 1, false},
      {{"CMPMAI"}, Rule::kPartner, Ref::kPath, 0, false},
      // Sent to every partner, those the folder is not synced with too: for
      // them the handler logs the folder as not found.
      {{"MAIRAL"}, Rule::kHandler, Ref::kWholePath, 0, false},
  };
  return rows;
}

// The first row holding the type wins, so a type listed twice would follow the earlier row. The
// pointer stays valid because the table is static; it is null for an unknown type.
const Row* Find(std::string_view type) {
  for (const Row& row : Table())
    if (std::find(row.types.begin(), row.types.end(), type) != row.types.end()) return &row;
  return nullptr;
}

// The returned text completes the sentence BadName builds after "is not taken: ", so it must read
// on from there. Only the first fault found is told.
std::string FolderNameFault(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it is . or ..";
  if (name.find_first_of("\\/") != std::string_view::npos) return "it holds a path separator";
  if (std::any_of(name.begin(), name.end(), [](char c) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
      }))
    return "it holds a control character";
  // Characters, not bytes: the continuation bytes of UTF-8 do not count.
  const auto length = std::count_if(name.begin(), name.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx. For "é", bytes C3 A9, C3 masks to C0 and counts,
    // A9 masks to 80 and does not: one character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (static_cast<size_t>(length) > kMaxNameLength) return "it is longer than 255 characters";
  return {};
}

}  // namespace gate

namespace {

// Outlook's number for the Deleted Items default folder. IsDefaultFolder asks the folder's own
// store for it, as its list of globals has no such folder.
constexpr int32_t kDeletedItemsFld = 3;

std::vector<std::string> Fields(const std::string& data) { return SplitAll(data, "#%"); }

// A message with too few parts gives an empty string here instead of a read past the end; Resolve
// and ValidId both take that as no folder.
std::string FieldAt(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string();
}

// Takes what stands between the first "#*" and the next one, or the end: "S0#$A0#*42" gives "42".
// A path without "#*" gives an empty ID.
std::string IdOf(const std::string& path) {
  const size_t at = path.find("#*");
  if (at == std::string::npos) return {};
  return Trim(SplitAll(path.substr(at + 2), "#*").front());
}

// "--" stands in the ID's place when there is no ID, and must not be looked up as one.
// FrameRefusal writes it itself to force a search by names.
bool ValidId(const std::string& id) { return !id.empty() && id != "--"; }

// A name from a partner as the log can hold it.
std::string Printable(std::string_view name) {
  // Control characters become "?" so that a name cannot break up a log line. The cut is at 64
  // bytes, not characters, so it may fall inside a UTF-8 character.
  std::string out;
  for (char c : name.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7f ? '?' : c;
  }
  if (name.size() > 64) out += "...";
  return out;
}

// Used while a refusal text is built: an error from reading the name must not escape and take the
// refusal with it.
std::string NameOf(const ol::mapi::Folder& folder) {
  try {
    return folder.Name();
  } catch (const Error&) {
    return "?";
  }
}

std::string BadName(std::string_view name, const std::string& fault) {
  return "folder name \"" + Printable(name) + "\" is not taken: " + fault;
}

}  // namespace

// The ID decides first. With a valid ID and pbByNames false, its result is final even when nothing
// was found. Without a valid ID the names are tried whatever pbByNames says.
ol::mapi::Folder MessageGate::Resolve(const std::string& psPath, bool pbByNames) {
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon || psPath.empty()) return {};
  try {
    const std::string id = IdOf(psPath);
    if (ValidId(id)) {
      const ol::mapi::Folder found = fldmon->GetFldByID(id);
      if (!found.IsNothing() || !pbByNames) return found;
    }
    // A path without an ID, or a handler that looks again by names.
    if (!folderpath::IsReadable(psPath)) return {};
    return fldmon->GetFldFromFldPath(psPath, false, true, false);
  } catch (const Error&) {
    // A store missing or excluded: the handler tells it as it does.
    return {};
  }
}

// False without a folder monitor, but Refusal lets everything pass in that case before it gets
// here.
bool MessageGate::Syncs(const ol::mapi::Folder& poFld, const clsComputer& poComp) {
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  return fldmon && fldmon->IsSyncedWithComp(poFld, poComp);
}

// The sender is left out by object and also by name, so a second entry with its name does not
// count as another computer.
bool MessageGate::SyncedWithOthers(const ol::mapi::Folder& poFld, const clsComputer& poComp) {
  for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers)
    if (comp && comp.get() != &poComp && comp->Name() != poComp.Name() && Syncs(poFld, *comp))
      return true;
  return false;
}

// Folders are compared by EntryID, since two Folder objects can stand for the same folder. An
// error while reading counts as not a default folder, and the caller goes on to its next check.
bool MessageGate::IsDefaultFolder(const ol::mapi::Folder& poFld) {
  try {
    const std::string entry = poFld.EntryID();
    for (const ol::mapi::Folder* fixed :
         {&g_.goInboxFld, &g_.goCalendarFld, &g_.goContactsFld, &g_.goTasksFld, &g_.goSentMailFld,
          &g_.goOutboxFld, &g_.goDraftsFld, &g_.goNotesFld, &g_.goJournalFld})
      if (!fixed->IsNothing() && fixed->EntryID() == entry) return true;
    const ol::mapi::Folder deleted = poFld.Store().GetDefaultFolder(kDeletedItemsFld);
    return !deleted.IsNothing() && deleted.EntryID() == entry;
  } catch (const Error&) {
    return false;
  }
}

bool MessageGate::IsStoreRoot(const ol::mapi::Folder& poFld) {
  try {
    return poFld.Store().IPMRootFolder().EntryID() == poFld.EntryID();
  } catch (const Error&) {
    return false;
  }
}

std::string MessageGate::NotSynced(const ol::mapi::Folder& poFld, const clsComputer& poComp) {
  return poComp.Name() + " does not sync folder " + NameOf(poFld);
}

// Refuses only when a folder is found that the sender does not sync and another computer does. No
// folder at all, one the sender syncs, or one nobody syncs passes.
std::string MessageGate::FrameRefusal(const std::string& psPath, const clsComputer& poComp) {
  // The folder by its ID or its names, else the nearest one above it that
  // the folder would be made in.
  ol::mapi::Folder folder = Resolve(psPath, true);
  if (folder.IsNothing() && folderpath::IsReadable(psPath)) {
    // Without "#*", find gives npos and the whole path is kept.
    std::string levels = psPath.substr(0, psPath.find("#*"));
    // Drops one level at a time from the end until a folder is found or no "#$" is left. For
    // "S0#$A0#$B0#*42" the tries are "S0#$A0#*--" and then "S0#*--".
    for (size_t cut; folder.IsNothing() && (cut = levels.rfind("#$")) != std::string::npos;) {
      levels.resize(cut);
      folder = Resolve(levels + "#*--", true);
    }
  }
  // The sender's first sync of a folder nobody syncs, or its resync of its
  // own; never a folder it does not sync but others do.
  if (folder.IsNothing() || Syncs(folder, poComp) || !SyncedWithOthers(folder, poComp)) return {};
  return NotSynced(folder, poComp);
}

std::string MessageGate::PathNameFault(const std::string& psPath) {
  const std::vector<std::string> segments = SplitAll(psPath.substr(0, psPath.find("#*")), "#$");
  // The first level is the store's, never made.
  for (size_t i = 1; i < segments.size(); ++i) {
    // An empty segment has no last character to cut off and no name to judge, so it is passed
    // over.
    if (segments[i].empty()) continue;
    // The last character of a segment is not part of the name and goes before unescaping:
    // "Letters0" gives "Letters". The check needs the unescaped name, because that is where a
    // separator would show. A segment of one character gives an empty name, which is a fault.
    const std::string name = folderpath::Unescaped(segments[i].substr(0, segments[i].size() - 1));
    if (name == "DefaultFolder") continue;
    if (const std::string fault = gate::FolderNameFault(name); !fault.empty())
      return BadName(name, fault);
  }
  return {};
}

// Field 0 is the parent's path, field 1 the new folder's own data. The checks run from parent to
// name to a folder already there to the ID; the ID check needs to know the existing folder.
std::string MessageGate::NewFolderRefusal(const std::vector<std::string>& fields,
                                          clsComputer& poComp) {
  const ol::mapi::Folder parent = Resolve(FieldAt(fields, 0), true);
  if (parent.IsNothing()) return {};
  if (!Syncs(parent, poComp)) return NotSynced(parent, poComp);
  // Splits for example "Plans#*x#*42": part 0 is the name, still escaped, and part 2 the ID.
  const std::vector<std::string> fresh = SplitAll(FieldAt(fields, 1), "#*");
  if (fresh.size() < 3) return {};  // the handler reports the short message
  const std::string name = folderpath::Unescaped(fresh[0]);
  if (const std::string fault = gate::FolderNameFault(name); !fault.empty())
    return BadName(name, fault);
  // The folder of that name the handler would take.
  ol::mapi::Folder existing;
  // Names are compared without the sync suffix, so a folder that carries it still matches the
  // plain name sent. If the listing fails, existing stays empty and the ID check below still runs.
  try {
    for (const ol::mapi::Folder& sub : parent.Folders())
      if (RemoveSyncSuffix(sub.Name()) == name) {
        existing = sub;
        break;
      }
  } catch (const Error&) {
  }
  if (!existing.IsNothing()) {
    if (IsDefaultFolder(existing)) return "folder " + NameOf(existing) + " is a default folder";
    // An existing folder that nobody else syncs may be taken, as with the first sync of a frame.
    if (!Syncs(existing, poComp) && SyncedWithOthers(existing, poComp))
      return NotSynced(existing, poComp);
  }
  // Another folder's ID would make the new folder that folder's twin.
  const std::string& id = fresh[2];
  if (ValidId(id)) {
    if (const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon) {
      const ol::mapi::Folder holder = fldmon->GetFldByID(id);
      // With ID 42 sent for "Plans", the message passes when the existing "Plans" holds 42
      // already, and is refused when any other folder holds it.
      if (!holder.IsNothing() && (existing.IsNothing() || holder.EntryID() != existing.EntryID()))
        return "folder ID " + id + " is folder " + NameOf(holder) + "'s";
    }
  }
  return {};
}

// Field 0 is the folder's ID and field 2 the new name. The sync check comes first; the store root
// and the default folders are refused even to a computer that syncs them.
std::string MessageGate::RenameRefusal(const std::vector<std::string>& fields,
                                       clsComputer& poComp) {
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  const std::string id = FieldAt(fields, 0);
  if (!fldmon || !ValidId(id)) return {};
  const ol::mapi::Folder folder = fldmon->GetFldByID(id);
  if (folder.IsNothing()) return {};
  if (!Syncs(folder, poComp)) return NotSynced(folder, poComp);
  if (IsStoreRoot(folder)) return "folder " + NameOf(folder) + " is the store root";
  if (IsDefaultFolder(folder)) return "folder " + NameOf(folder) + " is a default folder";
  if (fields.size() < 3) return {};
  if (const std::string fault = gate::FolderNameFault(fields[2]); !fault.empty())
    return BadName(fields[2], fault);
  return {};
}

// Field 0 is the item's ID and field 1 the folder's path. A sender that does not sync the folder
// still passes if the item itself lists it; an error during that search ends in the refusal.
std::string MessageGate::ItemDeleteRefusal(const std::vector<std::string>& fields,
                                           clsComputer& poComp) {
  const std::string id = FieldAt(fields, 0);
  if (id == "--") return {};  // a past item that was never synced: nothing is done
  const ol::mapi::Folder folder = Resolve(FieldAt(fields, 1), true);
  if (folder.IsNothing() || Syncs(folder, poComp)) return {};
  // An item shared with the sender on its own.
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    bool dups = false;
    const ol::mapi::Message item = fldmon->FindItemInFolder(id, folder, dups);
    // The sender's own ID must not be empty, or it would match the empty entry that a list such as
    // "A;" leaves after its last semicolon.
    if (!item.IsNothing() && !poComp.ID().empty()) {
      // The property holds computer IDs parted by semicolons: with "A; B" and a sender whose ID is
      // B, the second entry matches after trimming.
      for (const std::string& entry :
           SplitAll(fldmon->GetNamedProp(item, "kxSharedWith", 0).ToString(), ";"))
        if (Trim(entry) == poComp.ID()) return {};
    }
  } catch (const Error&) {
  }
  return NotSynced(folder, poComp);
}

// Works in two stages. Rules that read more than one field in their own way are settled in the
// first switch; the others share one folder lookup, driven by the row's ref, and are judged in the
// last switch.
std::string MessageGate::Refusal(const std::string& psType, const std::string& psData,
                                 clsComputer& poComp) {
  using gate::Ref;
  using gate::Rule;
  const gate::Row* row = gate::Find(psType);
  // Without a folder monitor no folder or sync relation can be looked up, so nothing is refused.
  if (!row || row->rule == Rule::kAnyPartner || row->rule == Rule::kHandler || !g_.gofldmon)
    return {};
  const std::vector<std::string> fields = Fields(psData);

  switch (row->rule) {
    case Rule::kNewFolder:
      return NewFolderRefusal(fields, poComp);
    case Rule::kRename:
      return RenameRefusal(fields, poComp);
    case Rule::kItemDelete:
      return ItemDeleteRefusal(fields, poComp);
    case Rule::kMove: {
      // Both must be found for the handler to move anything.
      const ol::mapi::Folder moved = Resolve(FieldAt(fields, 0), false);
      const ol::mapi::Folder parent = Resolve(FieldAt(fields, 1), false);
      if (moved.IsNothing() || parent.IsNothing()) return {};
      if (!Syncs(moved, poComp)) return NotSynced(moved, poComp);
      if (!Syncs(parent, poComp)) return NotSynced(parent, poComp);
      return {};
    }
    case Rule::kAskItem:
      // With a folder named, that folder; an item alone is looked for in
      // the folders the handler checks.
      if (row->ref == Ref::kNone || fields.size() < 2) return {};
      break;
    default:
      break;
  }

  std::string path;
  ol::mapi::Folder folder;
  switch (row->ref) {
    case Ref::kPath:
      path = FieldAt(fields, row->field);
      folder = Resolve(path, row->by_names);
      break;
    case Ref::kWholePath:
      path = psData;
      folder = Resolve(path, row->by_names);
      break;
    case Ref::kID:
    case Ref::kIDBeforeHash: {
      const std::string id =
          row->ref == Ref::kID ? FieldAt(fields, row->field) : psData.substr(0, psData.find("#$"));
      if (ValidId(id)) folder = g_.gofldmon->GetFldByID(id);
      break;
    }
    case Ref::kNone:
      return {};
  }

  switch (row->rule) {
    case Rule::kSyncFrame: {
      // Names are checked before the folder, since a frame may make every missing level of the
      // path.
      if (const std::string fault = PathNameFault(path); !fault.empty()) return fault;
      return FrameRefusal(path, poComp);
    }
    case Rule::kSyncData: {
      // Data the dispatch drops unread.
      if (g_.gbSkipFldSyncData) return {};
      if (const std::string fault = PathNameFault(path); !fault.empty()) return fault;
      const std::string id = IdOf(path);
      const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
      // The folder named, and the one the frame's items land in: the
      // sender's, or the one its own frame opened under that ID.
      if (!folder.IsNothing() && !fldmon->MaySyncDataLand(folder, id, poComp))
        return NotSynced(folder, poComp);
      // goSyncFld is shared by all senders, so it may belong to another frame than this message's.
      // For SYNFLE it is not looked at.
      const ol::mapi::Folder landing = psType == "SYNFLE" ? ol::mapi::Folder() : g_.goSyncFld;
      // With ID 42, a landing folder the sender does not sync passes only if the sender's data for
      // 42 is open and the landing folder's own ID is 42; a landing folder with ID 43 is refused.
      if (!landing.IsNothing() && !Syncs(landing, poComp) &&
          !(clsFolderMonitor::IsSyncDataOpen(id, poComp) && fldmon->GetFldID(landing) == id))
        return NotSynced(landing, poComp);
      // Data the sender opened land by names, or in a folder made for them.
      if (folder.IsNothing() && g_.goSyncFld.IsNothing() && psType != "SYNFLE" &&
          clsFolderMonitor::IsSyncDataOpen(id, poComp))
        return FrameRefusal(path, poComp);
      return {};
    }
    case Rule::kItemMove: {
      if (folder.IsNothing()) return {};
      if (!Syncs(folder, poComp)) return NotSynced(folder, poComp);
      // The item may leave the sync for a folder nobody syncs, never enter
      // one that others sync.
      const ol::mapi::Folder target = Resolve(FieldAt(fields, 2), true);
      if (!target.IsNothing() && !Syncs(target, poComp) && SyncedWithOthers(target, poComp))
        return NotSynced(target, poComp);
      return {};
    }
    case Rule::kPartner:
    case Rule::kAskItem:
      if (folder.IsNothing()) return {};
      // Tested before the sync relation, so that even a partner that syncs the root cannot have it
      // deleted.
      if (psType == "FLDDEL" && IsStoreRoot(folder))
        return "folder " + NameOf(folder) + " is the store root";
      return Syncs(folder, poComp) ? std::string() : NotSynced(folder, poComp);
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// The dispatch's call

bool clsProtocolProc::RefusedAtGate(const std::string& type, const std::string& data,
                                    const std::string& psFile, clsComputer& poComp) {
  const std::string refusal = MessageGate(g_).Refusal(type, data, poComp);
  if (refusal.empty()) return false;
  Log("clsProtocolProc.ProcessMessage: " + type + " from computer " + poComp.Name() +
      " refused: " + refusal);
  // A refused frame opens nothing: what the sender sends in it is dropped.
  if (type == "SYNFLB") {
    // Clearing the ID ends any sync data this sender had open. The flag then makes Refusal return
    // early for the kSyncData messages that follow, because the dispatch drops them unread.
    poComp.SyncDataFolderID("");
    g_.gbSkipFldSyncData = true;
  }
  KillFiles(psFile);
  return true;
}

}  // namespace tov
