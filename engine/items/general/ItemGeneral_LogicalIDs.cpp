// Logical IDs of every item kind, the mirror tests of date and number
// fields, and the parenthesis strip of the contact comparison.
#include <cmath>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::ItemGeneral {
namespace {

// MAPI property tags: the low word gives the type, 001E for an 8-bit string and 0040 for a time.
constexpr uint32_t kInternetMessageId = 0x1035001E;
constexpr uint32_t kClientSubmitTime = 0x00390040;

// Does nothing when no log is set, so the error handlers can call it at any time.
void IdsLog(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

std::string IdsNum(int64_t n) { return std::to_string(n); }

// Returns its own shared pointer, so the monitor lives until the caller is done even if the global
// is replaced meanwhile. Without a monitor it raises error 91, which the callers log and raise
// again under their own name.
std::shared_ptr<clsFolderMonitor> IdsFolderMonitor(SrvGlobals& g, const char* proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

// Reads through the MAPI view whichever view the item came in. Numbers come back as text, so a
// Status of 2 gives "2".
std::string Field(const ol::Object& item, std::string_view name) {
  return ol::mapi::Message::From(item).Get(name).ToString();
}

// The whole minutes since the epoch, seconds dropped.
int64_t Minutes(Date d) {
  // A serial counts days as a floating-point number. Rounding to whole seconds first keeps a time
  // such as 10:01:00 from falling just short of its minute and being counted as 10:00.
  const int64_t seconds = std::llround(d.Serial() * 86400.0);
  // Integer division cuts towards zero, so times before the epoch are rounded down by hand: -1
  // second gives minute -1, -60 also gives -1, and -61 gives -2. Otherwise the seconds on both
  // sides of zero would share minute 0.
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

}  // namespace

// Fills up to four texts that identify an item by its content. Notes, journal items, mails and
// posts leave psID4 as it was, and an item of no known kind leaves all four, so the caller must
// set them beforehand. They are written one by one, so a failure can leave the first ones filled.
// An Error on the way, a missing processor included, comes out as error 920.
void GetItemLogicalIDs(SrvGlobals& g, const ol::Object& poItem, std::string& psID1,
                       std::string& psID2, std::string& psID3, std::string& psID4) {
  try {
    if (IsContactItem(poItem)) {
      psID1 = Trim(Field(poItem, "FirstName"));
      psID2 = Trim(Field(poItem, "LastName"));
      psID3 = Trim(Field(poItem, "CompanyName"));
      ol::mapi::SafeContactItem safe;
      safe.Item(poItem);
      psID4 = Trim(safe.Email1Address());
    } else if (IsAppointmentItem(poItem)) {
      const std::shared_ptr<clsAppProcessor> proc = g.goAppProc;
      if (!proc) Raise(91, "ItemGeneral.GetItemLogicalIDs");
      // The processor writes the times in GMT, so the text does not depend on the computer's time
      // zone: 10:00 in Berlin on 3/5/2024 gives "3/5/2024 9:00:00 AM".
      proc->GetGMTstartEndTimes(poItem, psID1, psID2);
      psID3 = Trim(Field(poItem, "Location"));
      psID4 = Trim(Field(poItem, "Subject"));
    } else if (IsTaskItem(poItem)) {
      const std::shared_ptr<clsAppProcessor> proc = g.goAppProc;
      if (!proc) Raise(91, "ItemGeneral.GetItemLogicalIDs");
      proc->GetGMTstartdueDates(poItem, psID1, psID2);
      // Status is a number turned into text, so there are no blanks to trim; Color below is
      // treated the same way.
      psID3 = Field(poItem, "Status");
      psID4 = Trim(Field(poItem, "Subject"));
    } else if (IsNoteItem(poItem)) {
      psID1 = Trim(Field(poItem, "Subject"));
      ol::mapi::SafeMailItem safe;
      safe.Item(poItem);
      psID2 = Trim(safe.Body());
      psID3 = Field(poItem, "Color");
    } else if (IsJournalItem(poItem)) {
      const std::shared_ptr<clsJournalProcessor> proc = g.goJournalProc;
      if (!proc) Raise(91, "ItemGeneral.GetItemLogicalIDs");
      proc->GetGMTstartEndTimes(poItem, psID1, psID2);
      psID3 = Trim(Field(poItem, "Subject"));
    } else if (IsMailOrPost(poItem)) {
      if (!g.goredUtil) Raise(91, "ItemGeneral.GetItemLogicalIDs");
      const ol::mapi::Utils& utils = g.goredUtil->utils;
      // GetOneProp gets a MAPI object: a message already in that view is passed as such, while an
      // Outlook item is asked for its MAPIOBJECT.
      const ol::Object mapi_object = poItem.view() == ol::View::Mapi
                                         ? ol::Object(ol::mapi::Message::From(poItem))
                                         : ol::Object(ol::Item::From(poItem).MAPIOBJECT());
      psID1 = utils.GetOneProp(mapi_object, kInternetMessageId).ToString();
      psID2 = utils.GetOneProp(mapi_object, kClientSubmitTime).ToString();
      psID3 = Trim(Field(poItem, "Subject"));
    }
  } catch (const Error& e) {
    // The original error number is written here because the caller only gets 920 with the
    // description.
    IdsLog(g, "ItemGeneral.GetItemLogicalIDs: (MAPI) error# (NS) " + IdsNum(e.Number()) +
               ". Raising err 920. Err = " + e.Description());
    Raise(920, "ItemGeneral.GetItemLogicalIDs", e.Description());
  }
}

// Compares a date with the copy kept in a named property of the item, the mirror, and brings the
// mirror up to date when they differ. Asking therefore has an effect: once the new value is
// written, the same question answers false. Seconds do not count, and a date that is not valid
// counts as no date.
bool HasDateFieldChanged(SrvGlobals& g, const ol::Object& poItem, Date pdDate,
                         const std::string& psNamedProp, MirrorWriter* poWriter) {
  // Notes how far the code got; the handler logs it as "line#". It is declared outside the try
  // block, like mirror, so that the handler can read both.
  int32_t step = 0;
  std::string mirror;
  try {
    const auto fldmon = IdsFolderMonitor(g, "ItemGeneral.HasDateFieldChanged");
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    mirror = fldmon->GetNamedProp(item, psNamedProp, 0).ToString();
    step = 1;
    if (IsValidDateTime(g, Variant(pdDate))) {
      if (mirror.empty()) {
        step = 2;
        WriteMirror(*fldmon, item, poWriter, psNamedProp, Variant(Variant(pdDate).ToString()), 0);
        return true;
      }
      step = 3;
      // For 10:00:10 against 10:00:50 the minutes agree, so the mirror keeps its old seconds.
      // 10:00:59 against 10:01:00 is a change although only a second lies between them.
      if (Minutes(pdDate) == Minutes(Variant(mirror).ToDate())) return false;
      step = 4;
      WriteMirror(*fldmon, item, poWriter, psNamedProp, Variant(Variant(pdDate).ToString()), 0);
      return true;
    }
    step = 5;
    // No date now and no usable date in the mirror is no change, and the mirror is left alone.
    if (mirror.empty() || !IsValidDateTime(g, Variant(mirror))) return false;
    step = 6;
    // An empty text stands for no date, so the next call without a date ends at the check above.
    WriteMirror(*fldmon, item, poWriter, psNamedProp, Variant(std::string()), 0);
    return true;
  } catch (const Error& e) {
    std::string shown;
    // Turning the date into text can fail as well. That error is dropped so that the first one is
    // still logged and raised.
    try {
      shown = Variant(pdDate).ToString();
    } catch (const Error&) {
    }
    IdsLog(g, "ItemGeneral.HasDateFieldChanged: property value=" + shown +
               " named property=" + psNamedProp + " sDate=" + mirror);
    IdsLog(g, "ItemGeneral.HasDateFieldChanged: error# (NS) " + IdsNum(e.Number()) + " " +
               e.Description() + "; line#: " + IdsNum(step));
    Raise(e.Number(), "ItemGeneral.HasDateFieldChanged", e.Description());
  }
}

// Does for numbers what HasDateFieldChanged does for dates, with property type 4 instead of 0. A
// missing mirror reads as 0, so a first value of 0 is no change and nothing is written.
bool HasLongFieldChanged(SrvGlobals& g, const ol::Object& poItem, int32_t plValue,
                         const std::string& psNamedProp, MirrorWriter* poWriter) {
  try {
    const auto fldmon = IdsFolderMonitor(g, "ItemGeneral.HasLongFieldChanged");
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    const int32_t mirror = fldmon->GetNamedProp(item, psNamedProp, 4).ToInt32();
    if (mirror == plValue) return false;
    WriteMirror(*fldmon, item, poWriter, psNamedProp, Variant(plValue), 4);
    return true;
  } catch (const Error& e) {
    IdsLog(g, "ItemGeneral.HasLongFieldChanged: property value=" + IdsNum(plValue) +
               " named property=" + psNamedProp);
    IdsLog(g,
        "ItemGeneral.HasLongFieldChanged: error# (NS) " + IdsNum(e.Number()) + " " + e.Description());
    Raise(e.Number(), "ItemGeneral.HasLongFieldChanged", e.Description());
  }
}

// Gives two results: psText loses its parentheses but keeps its outer blanks, while the returned
// text is trimmed too. " Smith (Anna) " leaves " Smith Anna " in psText and returns "Smith Anna".
std::string StripParentheses(std::string& psText) {
  std::string out;
  for (char c : psText)
    if (c != '(' && c != ')') out.push_back(c);
  psText = out;
  return Trim(out);
}

}  // namespace tov::ItemGeneral
