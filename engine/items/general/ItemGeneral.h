// What every item kind shares: the reader of a data file's body lines and
// the rich-text side file, the kind tests for both views of the store, the
// inspector test, categories with their marker categories and sharing
// marks, and the safe form of values written into message data. Keeps no
// state between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/os/TextFile.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsUDFs;
class MirrorWriter;

namespace ItemGeneral {

// One body line of a data file: its key and its value, both trimmed.
struct TxtDataRow {
  std::string key;
  std::string value;
  friend bool operator==(const TxtDataRow&, const TxtDataRow&) = default;
};

// Reads the records from the file's current position to its end. With the
// file already at its end, pbHasData becomes false and nothing is read.
// Failures are logged and raised again; no row is then to be applied.
std::vector<TxtDataRow> ImportTxtData(SrvGlobals& g, os::TextFile& file, bool& pbHasData);
// Splits one record at its first "#$#"; both empty when it has none.
void ProcesLine(const std::string& psLine, std::string& psKey, std::string& psValue);
// The item file of a message: the data file's path with its ".txt" (in any
// case) replaced by ".msg"; the folders above keep every character.
std::string ItemFilePath(const std::string& psTxtPath);
// The side file beside a message file: its path with "rtf" for its last
// three characters.
void SaveRTFbody(SrvGlobals& g, const std::string& psMsgFile, const std::string& psBody);
// The same, raising what the write raises.
void WriteRTFbody(SrvGlobals& g, const std::string& psMsgFile, const std::string& psBody);
// The side file's content, every line ended by CR LF; "" when there is none.
// A read error (52, 76) is raised as it is, any other failure as 900.
std::string ImportBody(SrvGlobals& g, const std::string& psMsgFile);
// Whether an item's notes hold anything but line breaks and blanks: notes
// of one or two characters are notes too.
bool HasNotes(std::string_view psBody);

// Where a value goes in message data. A blank is put after each "#" that
// would start that place's separator, so a value never cuts a record or
// a field; readers read it as before.
enum class SafeFor {
  kHeaderField,      // "#%", "#$" and "#*"
  kKeyLine,          // "#$#"; line breaks stay (continuation lines)
  kUdfPart,          // "#%": a user field's name or value
  kCompactCategory,  // "#$": an entry of the compact category text
  kUdfMirror,        // "#$": a value in the mirror kxUserProperties
  kLinkName,         // ";*" becomes "; *"
  kMemberName,       // "*$" becomes "* $": a list member's display name
};
std::string MakeSafe(std::string_view value, SafeFor where);

// Kind tests. A MAPI-library item is told by its type name, any other
// object by its object-model Class; an object without one raises.
bool IsContactItem(const ol::Object& poItem);
bool IsDistListItem(const ol::Object& poItem);
bool IsAppointmentItem(const ol::Object& poItem);
bool IsRDOAppointment(const ol::Object& poItem);
bool IsTaskItem(const ol::Object& poItem);
bool IsTaskOrAppointment(const ol::Object& poItem);
bool IsNoteItem(const ol::Object& poItem);
bool IsJournalItem(const ol::Object& poItem);
bool IsMailItem(const ol::Object& poItem);
bool IsRemoteItem(const ol::Object& poItem);
bool IsReportItem(const ol::Object& poItem);
bool IsPostItem(const ol::Object& poItem);
bool IsMailOrPost(const ol::Object& poItem);
bool IsSupportedItem(const ol::Object& poItem);
bool IsRDOItem(const ol::Object& poItem);
bool IsFolderObject(const ol::Object& poItem);

// The item's folder as a MAPI-library folder.
ol::mapi::Folder GetParentRDOFolder(SrvGlobals& g, const ol::Object& poItem);
// Whether the item is the one the active inspector shows. An open item
// gets the mark kxInspect, so that the folder inspection looks at it again.
// 950 when the item's entry ID cannot be read (it may be gone).
bool IsOpenInInspector(SrvGlobals& g, const ol::Object& poItem);
inline bool IsItemInInspector(SrvGlobals& g, const ol::Object& poItem) {
  return IsOpenInInspector(g, poItem);
}
// Calendar folders and appointments, in the LAN connect modes only.
bool UsesCalendarMetaData(SrvGlobals& g, const ol::Object& poItemOrFld);
// Metadata statements go to the text file only in local mode.
inline bool MetaDataViaTxtFile() { return false; }

// Categories. Appends one change line (or compact entry) per category
// removed or added since last sent; true when it appended one.
bool ProcessCategoryChanges(SrvGlobals& g, std::string& psData, std::string& psCatsLastSent,
                            const std::string& psCats, bool pbCompact);
void SaveCategories(SrvGlobals& g, const std::string& psCats, const std::string& psCatsLastSent,
                    std::string& psData, bool pbFullData, bool pbCatsChanged, bool pbSharedItem);
// The categories after one received "Categories" value.
std::string ImportCategoryChange(SrvGlobals& g, const std::string& psCats,
                                 const std::string& psValue);
// Puts "TovimerNew" or "TovimerChanged" on the item and takes the other
// off; the caller saves.
void SetNewOrChangedCat(SrvGlobals& g, const ol::Object& poItem, bool pbIsNew);
// The text without the marker categories; pbChanged set when one went.
std::string RemoveTovimerCats(SrvGlobals& g, std::string& psCats, bool& pbChanged);
std::string StripNewOrChangedCats(SrvGlobals& g, std::string& psCats);

// Sharing marks of a single shared item, by the partner's ID and name.
void AddIDToSharedWith(SrvGlobals& g, const ol::Object& poItem, const std::string& psCompID);
void RemoveIDFromSharedWith(SrvGlobals& g, const ol::Object& poItem, const std::string& psCompID);
void AddNameToCats(SrvGlobals& g, const ol::Object& poItem, const std::string& psFriendlyName);
void RemoveNameFromCats(SrvGlobals& g, const ol::Object& poItem, const std::string& psFriendlyName);

// The same, for a partner computer (its ID and FriendlyName).
template <class Computer>
void AddCompToSharedWith(SrvGlobals& g, const ol::Object& poItem, const Computer& poComp) {
  AddIDToSharedWith(g, poItem, std::string(poComp.ID()));
}
template <class Computer>
void RemoveCompFromSharedWith(SrvGlobals& g, const ol::Object& poItem, const Computer& poComp) {
  RemoveIDFromSharedWith(g, poItem, std::string(poComp.ID()));
}
template <class Computer>
void AddSharedCompToCats(SrvGlobals& g, const ol::Object& poItem, const Computer& poComp) {
  AddNameToCats(g, poItem, std::string(poComp.FriendlyName()));
}
template <class Computer>
void RemoveSharedCompFromCats(SrvGlobals& g, const ol::Object& poItem, const Computer& poComp) {
  RemoveNameFromCats(g, poItem, std::string(poComp.FriendlyName()));
}

// Appends the item's "UDF" lines: all of them for full data (through a new
// clsUDFs handed back), else those poUDFs found changed.
void AddUDFData(SrvGlobals& g, const ol::Object& poItem, std::shared_ptr<clsUDFs>& poUDFs,
                bool pbFull, std::string& psData);

// Logical IDs and mirror tests. The four texts that tell the same item on
// two computers when its item ID cannot: by kind, a contact's names,
// company and e-mail; an appointment's UTC start and end, location and
// subject; a task's UTC start and due date, status and subject; a note's
// subject, body and colour; a journal item's UTC start and end and
// subject; a mail's internet message ID, submit time and subject. Texts
// the kind does not set keep what the caller passed. A failed read is
// raised as 920.
void GetItemLogicalIDs(SrvGlobals& g, const ol::Object& poItem, std::string& psID1,
                       std::string& psID2, std::string& psID3, std::string& psID4);
// Whether the field changed against its mirror since last sent, by whole
// minutes for dates; the mirror takes the new value, so asking again
// answers false. A date that is no valid date clears the mirror.
// With a mirror writer the mirrors are written through it, unsaved (here
// and in the other change tests); without one each is saved at once.
bool HasDateFieldChanged(SrvGlobals& g, const ol::Object& poItem, Date pdDate,
                         const std::string& psNamedProp, MirrorWriter* poWriter = nullptr);
bool HasLongFieldChanged(SrvGlobals& g, const ol::Object& poItem, int32_t plValue,
                         const std::string& psNamedProp, MirrorWriter* poWriter = nullptr);
// The text without "(" and ")", trimmed; psText keeps the untrimmed form.
std::string StripParentheses(std::string& psText);

// Contact links. A link travels as the linked contact's folder ID and item
// ID ("<folder ID>;<item ID>;*"), or as "@<name>;*" when the contact cannot
// be opened; the last link comes first. Nothing is written or changed from
// Outlook 2013 on.
std::string GetLinksStr(SrvGlobals& g, const ol::Object& poItem);
// Replaces the item's links by those of the text, skipping what cannot be
// found; saves the item unless the text is empty. Reports nothing.
void ImportLinks(SrvGlobals& g, const ol::Object& poItem, const std::string& psLinks);
// The names of the linked contacts as Outlook keeps them.
std::string GetLinksNamedProp(SrvGlobals& g, const ol::Object& poItem);

// Follow-up flags. The flag's status, request text, completion time, due
// date and colour, and from Outlook 2007 on the task-flag dates, travel as
// body lines and are mirrored in kxFlag* and kxTask* named properties.
// Task-flag fields are left alone up to Outlook 2003.
struct FlagChanges {
  bool request = false, dueBy = false, status = false, completeTime = false, color = false,
       taskStartDate = false, taskDueDate = false, toDoTaskOrdinal = false, taskSubject = false;
};
// Outputs the item has no value for keep the caller's; failures go to the
// error handler.
void GetFlagInfo(SrvGlobals& g, const ol::Object& poItem, std::string& psRequest,
                 std::string& psDueBy, std::string& psStatus, std::string& psCompleteTime,
                 std::string& psColor);
// "" when no valid date is set.
std::string GetFlagDueBy(SrvGlobals& g, const ol::Object& poItem);
// "" for none and for Outlook's default "Follow up".
std::string GetFlagRequest(SrvGlobals& g, const ol::Object& poItem);
// The mirrors after the item was sent or received.
void SetTaskFlagFields(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter = nullptr);
// Updates the mirrors that differ, sets their flags and pbChanged (never
// back) and appends " <Key>" per changed field to psChangeList.
void HasFlagFieldsChanged(SrvGlobals& g, const ol::Object& poItem, bool& pbChanged,
                          std::string& psChangeList, FlagChanges& pFlags,
                          MirrorWriter* poWriter = nullptr);
// Every field with a value (pbFull), or the changed ones ("@DEL@" when
// cleared).
void SaveFlagDataToFile(SrvGlobals& g, const ol::Object& poItem, std::string& psData, bool pbFull,
                        const FlagChanges& pFlags);
// One received flag line onto the item and its mirror; an empty status or
// colour comes back as "0". Failures go to the error handler.
void UpdFlagInfo(SrvGlobals& g, const ol::Object& poItem, const std::string& psKey,
                 std::string& psValue);

// Reminders: time (in GMT on the lines), on/off, sound, override and sound
// file, mirrored in kxReminder* named properties. Failures are logged and
// raised again.
struct ReminderChanges {
  bool time = false, set = false, playSound = false, overrideDefault = false, soundFile = false;
};
// Which lines to write; the first writes ReminderTime and ReminderSet.
struct ReminderLines {
  bool timeAndSet = false, playSound = false, overrideDefault = false, soundFile = false;
};
void HasReminderFieldsChanged(SrvGlobals& g, const ol::Object& poItem, bool& pbChanged,
                              std::string& psChangeList, ReminderChanges& pFlags,
                              MirrorWriter* poWriter = nullptr);
void SaveReminderDataToFile(SrvGlobals& g, const ol::Object& poItem, std::string& psData,
                            const ReminderLines& pLines);
void SetReminderFields(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter = nullptr);
// Only a time in the future is applied.
void UpdReminderFields(SrvGlobals& g, const ol::Object& poItem, const std::string& psKey,
                       const std::string& psValue);
void DisableReminders(SrvGlobals& g, const ol::Object& poItem);

// The notes field. Whether the trimmed body changed against its checksum
// mirror kxBodyCheckSum; records the time of the change in kxBodyLMT (not
// for mail). Failures are logged and raised again.
bool HasBodyChanged(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter = nullptr);
// Before a received body replaces this computer's: when this computer's
// was changed clearly later, the user (or the choice remembered for this
// reading run) decides. False: this computer's body wins and is sent, the
// import is to stop. pbAcceptReceived: the received body was chosen.
bool CheckBody(SrvGlobals& g, const std::string& psBodyLMTother, const ol::mapi::SafeItem& poThis,
               const ol::Object& poOther, const clsComputer& poComp, bool& pbAcceptReceived);

// The object-model application and its name space; 91 when the engine has
// no application.
ol::Application OutlookApp(SrvGlobals& g);
ol::NameSpace OutlookNS(SrvGlobals& g);

}  // namespace ItemGeneral
}  // namespace tov
