/*
 * Builds the text message that carries one note to partner computers: a header with ID, times and
 * folder path, then lines for colour, categories, subject and body. A caller first binds the note
 * and its folder with SetNoteItem; CreateMsgData works on that binding, held in s_. The action
 * picks a message type, which also steps in the preparation and the handling of failures depend
 * on.
 */
#include "engine/items/notes/clsNote.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemSending.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

const SendingKind kNoteKind{"clsNote", "SetNoteItem", "RDONoteItem", "LastAppointmentID",
                            0,         "note",        "SYNNTE",      "note"};

std::string Num(int32_t n) { return std::to_string(n); }

std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

// The break comes first, so lines can be appended straight to the header and the text ends without
// one. Color 3 gives "\r\nColor #$# 3".
std::string Line(const std::string& key, const std::string& value) {
  return "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

}  // namespace

clsNote::clsNote(SrvGlobals& g) : SendingWrapper(g, kNoteKind), g_(g) {}

clsNote::~clsNote() { s_.Log("clsNote.Class_Terminate "); }

// pbIsNew matters for kCompare alone. An action not listed gives an empty type.
std::string clsNote::MsgType(int32_t peAction, bool pbIsNew) {
  switch (peAction) {
    case kNew:
      return "NTENEW";
    case kUpdate:
      return "NTEUPD";
    case kCompare:
      return pbIsNew ? "CMPNTN" : "CMPNTE";
    case kCmpNew:
      return "CPNWNT";
    case kSyncData:
      return "SYNNTE";
    case kSyncMerge:
      return "SYNWNT";
    default:
      return "";
  }
}

void clsNote::SetNoteItem(const ol::Object& poNote, const ol::mapi::Folder& poFld) {
  s_.Bind(poNote, poFld);
}

void clsNote::CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                            std::string* psSyncError) {
  const std::string type = MsgType(peAction, s_.isNew);
  std::string fld_id;
  ol::mapi::Message& note = s_.item;
  try {
    clsFolderMonitor& fldmon = s_.Fldmon();
    // Fills fld_id as well. With an unusable folder ID the note is stamped, but nothing is sent.
    if (!s_.FolderIDUsable(fld_id)) {
      s_.Stamp(fld_id, nullptr);
      return;
    }
    // The header below contains the ID, so it must exist by now.
    s_.EnsureID();
    if (peAction == kNew) fldmon.SendSyncCompsMsgs(s_.folder, false);
    // Has to precede the reading of the categories, or the stripped ones would still be sent.
    if (type == "NTENEW" || type == "NTEUPD" || type == "CMPNTN") s_.StripTovimerCats();

    const std::string path = s_.FolderPath(type);
    const std::string header = "SYN#$" + HeaderSafe(s_.id) + "#%" +
                               os::date::FormatFixed(note.CreationTime()) + "#%" +
                               os::date::FormatFixed(note.LastModificationTime()) + "#%" + path;
    s_.Log("clsNote.CreateMsgData: header created: " + header);
    ol::mapi::SafeMailItem safe;
    safe.Item(note);
    const std::string cats = note.Categories();
    const std::string lines = Line("Color", Num(note.Get("Color").ToInt32())) +
                              Line("Categories", cats.empty() ? " " : cats) +
                              Line("Subject", note.Subject()) + Line("Body", safe.Body());

    // Raised inside the try, so it is reported like other failures.
    if (!g_.goProtProc) Raise(91, "clsNote.CreateMsgData", "no protocol processor");
    const PartnerSendResult sent = SendToPartners(g_, pcolComps, type, header + lines, {}, true);
    s_.Log("clsNote.CreateMsgData: for note " + s_.id + " " + note.Subject() +
           " for computers: " + sent.names);
    s_.MarkAfterFiles(sent, fld_id, s_.isNew);
  } catch (const Error& e) {
    s_.ReportFailure(e, type, psSyncError);
    // A failed CMPNTE is also passed on to the caller after the report.
    if (type == "CMPNTE") Raise(e.Number(), "clsNote.CreateMsgData", e.Description());
  }
}

}  // namespace tov
