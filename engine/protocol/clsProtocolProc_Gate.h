// The gate every received message passes before its handler runs. A
// computer acts only on the folders it syncs with this one: from the type
// the gate knows which folders the message names and what the sender must
// be for each, and it checks every folder name a partner hands over. A
// message it refuses is logged and deleted unhandled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;

namespace gate {

// What the sender must be for the folders a message names.
enum class Rule {
  // The message names no folder: any configured partner computer.
  kAnyPartner,
  // A partner that syncs each folder named.
  kPartner,
  // Sync data: a partner of the folder, or the sender's own sync frame
  // opened the folder's data.
  kSyncData,
  // A frame that starts a folder's sync: any configured partner computer,
  // for a folder (or, for one to be made, the folder it is made in) synced
  // with nobody but the sender.
  kSyncFrame,
  // An item delete: a partner of the folder, or the item is shared with it.
  kItemDelete,
  // An item move: a partner of the folder it leaves; the folder it enters
  // is the sender's too or one nobody syncs.
  kItemMove,
  // A folder move: a partner of the folder moved and of its new parent.
  kMove,
  // A new folder: a partner of the parent.
  kNewFolder,
  // A rename: a partner of the folder.
  kRename,
  // A request: a partner of the folder it names; one naming only an item
  // is answered from the folder holding the item, which the handler finds
  // and checks.
  kAskItem,
  // A partner of the folder, checked where the refusal is more than a
  // refusal: the importer's folder lookup tells the person (texts 444, 446),
  // the compare run closes the frame it refuses, and an all-read that goes
  // to every partner is logged as for a folder not found.
  kHandler,
};

// How a message names its folder.
enum class Ref {
  kNone,
  // The "#%" field holds a path-and-type string ending "#*" and the ID.
  kPath,
  // The whole data is a path-and-type string.
  kWholePath,
  // The "#%" field is a folder ID.
  kID,
  // The data up to its first "#$" is a folder ID.
  kIDBeforeHash,
};

struct Row {
  std::vector<std::string_view> types;
  Rule rule;
  Ref ref;
  size_t field;  // for kPath and kID
  // The handler looks the folder up by its names when the ID finds none.
  bool by_names;
};

// Every type the dispatch hands to a handler.
const std::vector<Row>& Table();
const Row* Find(std::string_view type);

// Empty for a folder name a partner may give; else why it may not.
std::string FolderNameFault(std::string_view name);

}  // namespace gate

class MessageGate {
 public:
  explicit MessageGate(SrvGlobals& g) : g_(g) {}
  // Empty when the message may go to its handler; else the reason it is
  // refused, for the log. psData is the data of the message's first line.
  std::string Refusal(const std::string& psType, const std::string& psData, clsComputer& poComp);

 private:
  // The folder the handler would act on; nothing when there is none here
  // or the path cannot be read.
  ol::mapi::Folder Resolve(const std::string& psPath, bool pbByNames);
  bool Syncs(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  // Whether a computer other than poComp syncs the folder.
  bool SyncedWithOthers(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  bool IsDefaultFolder(const ol::mapi::Folder& poFld);
  bool IsStoreRoot(const ol::mapi::Folder& poFld);
  std::string NotSynced(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  // A frame's folder, found or to be made: refused when others sync it, or
  // the folder it would be made in, and the sender does not.
  std::string FrameRefusal(const std::string& psPath, const clsComputer& poComp);
  // The folder names of a path that a frame may make here.
  std::string PathNameFault(const std::string& psPath);
  std::string NewFolderRefusal(const std::vector<std::string>& fields, clsComputer& poComp);
  std::string RenameRefusal(const std::vector<std::string>& fields, clsComputer& poComp);
  std::string ItemDeleteRefusal(const std::vector<std::string>& fields, clsComputer& poComp);

  SrvGlobals& g_;
};

}  // namespace tov
