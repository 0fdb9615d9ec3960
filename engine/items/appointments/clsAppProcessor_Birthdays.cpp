// The links between a contact and its birthday and anniversary
// appointments in the default calendar.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// Gives an empty string when no language object is loaded, so code that searches for the result
// has to allow for an empty word.
std::string Text(SrvGlobals& g, int16_t nr) { return g.lang ? g.lang->GetStr(nr) : std::string(); }

// Raises error 91 rather than returning null, so callers use the result unchecked from inside
// their try blocks. The returned shared_ptr holds the monitor for the length of the call, even if
// g.gofldmon is replaced meanwhile.
std::shared_ptr<clsFolderMonitor> BirthdayFolderMonitor(SrvGlobals& g, const char* proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

ol::mapi::Message Msg(const ol::Object& o) { return ol::mapi::Message::From(o); }

// An item can arrive in the MAPI view or as an Outlook item. The wrapper has to match that view,
// so it is chosen before Parent is asked.
ol::Object ParentOf(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item).Parent();
  return ol::Item::From(item).Parent();
}

// Called from the catch blocks. With no errHandler set it does nothing, and the method that failed
// still returns normally.
void HandleError(SrvGlobals& g, const std::string& proc) {
  if (!g.errHandler) return;
  std::string none;
  g.errHandler->HandleError(proc, none, 0);
}

// What differs between the two kinds of date, so that one code path serves both: the word in the
// subject, the contact's date field, and the contact's named property with the appointment's ID.
struct Kind {
  std::string word;
  const char* date_member;
  const char* contact_prop;
};

// SetAppIdInCnt and IsBirthdayOrAnniv look up text numbers 346 and 342 on their own, and
// SetAppIdInCnt repeats the property names too. Change them together.
Kind KindOf(SrvGlobals& g, bool birthday) {
  if (birthday) return {Text(g, 346), "Birthday", "kxBirthdayID"};
  return {Text(g, 342), "Anniversary", "kxAnniversaryID"};
}

// Whether an appointment's subject names the contact: the word taken out,
// and Outlook's "'s" after the name.
bool NamesContact(const std::string& subject, const std::string& word,
                  const std::string& contact_subject) {
  // A contact without a subject matches nothing. Otherwise an appointment called just "Birthday"
  // would be reduced to an empty rest and equal the empty name.
  const std::string wanted = os::text::Upper(Trim(contact_subject));
  if (wanted.empty()) return false;
  // "Anna Smith's Birthday" becomes "ANNA SMITH'S" without the word and "ANNA SMITH" without the
  // ending. The whole rest is compared, so "Joanna Smith" is not taken for "Anna Smith" although
  // it contains that name.
  std::string rest = Trim(Replace(os::text::Upper(subject), os::text::Upper(word), ""));
  if (rest.ends_with("'S")) rest = Trim(rest.substr(0, rest.size() - 2));
  return rest == wanted;
}

}  // namespace

// Finds the contact's appointment by date, all-day flag and subject, for use before any ID links
// the two. It also changes the calendar: matches get the subject "name word", and all but the
// first are deleted. An empty message means no match or an error, and SetCntIdInNewBdOrAnn then
// creates an appointment.
ol::mapi::Message clsAppProcessor::GetCorrAppForCnt(bool pbIsBirthday, const ol::Object& poCnt) {
  try {
    const Kind kind = KindOf(g_, pbIsBirthday);
    const ol::mapi::Message contact = Msg(poCnt);
    const Date date = contact.Get(kind.date_member).ToDate();
    // The fixed style keeps the filter text independent of the user's date format: 17 May 1990
    // gives Start = '1990-05-17'. The birth year belongs in it, because the series starts on the
    // date of birth itself.
    const std::string day = os::date::Format(date, "yyyy-mm-dd", os::date::Style::Fixed);
    const std::string contact_subject = contact.Subject();
    const std::string new_subject = contact_subject + " " + kind.word;

    std::vector<ol::mapi::Message> matches;
    std::string last_subject;
    if (!g_.goCalendarFld.IsNothing()) {
      const ol::mapi::Items restricted = g_.goCalendarFld.Items().Restrict("Start = '" + day + "'");
      const std::string upper_word = os::text::Upper(kind.word);
      for (const ol::mapi::Message& app : restricted) {
        const std::string subject = app.Subject();
        // Stored before the tests below, so the log line after the loop may name an appointment
        // that was passed over, if it was the last one read.
        last_subject = subject;
        if (os::text::Upper(subject).find(upper_word) == std::string::npos) continue;
        if (!app.Get("AllDayEvent").ToBool()) continue;
        if (!NamesContact(subject, kind.word, contact_subject)) continue;
        matches.push_back(app);
        // Only set here, not saved. SetCntIdInNewBdOrAnn saves the appointment it gets back, and
        // duplicates are deleted with their stored subject unchanged.
        app.Subject(new_subject);
        last_subject = new_subject;
      }
    }
    if (matches.empty()) {
      Log("clsAppProcessor.GetCorrAppForCnt: BA-proc: NO corresponding app found starting on " +
          day);
      return {};
    }
    if (matches.size() == 1) {
      Log("clsAppProcessor.GetCorrAppForCnt: BA-proc: corresponding app found app found: " +
          last_subject);
      return matches.front();
    }
    Log("clsAppProcessor.GetCorrAppForCnt: BA-proc: " + std::to_string(matches.size()) +
        " apps found for app: " + last_subject);
    // Deleting waits until the restricted items have been walked. Sizes 0 and 1 have already
    // returned, so size() - 1 cannot wrap, and the countdown stops at 1 to keep the first match.
    for (size_t i = matches.size() - 1; i >= 1; --i) matches[i].Delete();
    return matches.front();
  } catch (const Error&) {
    HandleError(g_, "clsAppProcessor.GetCorrAppForCnt");
    return {};
  }
}

// Links a contact and its appointment both ways: finds or creates the appointment, writes
// kxContact into it and, if it already has an ID, writes that ID into the contact. A new
// appointment has no ID yet, so SetAppIdInCnt completes that half later.
void clsAppProcessor::SetCntIdInNewBdOrAnn(bool pbIsBirthday, const ol::Object& poCnt) {
  try {
    constexpr const char* kProc = "clsAppProc.SetCntIdInNewBdOrAnn";
    const Kind kind = KindOf(g_, pbIsBirthday);
    const ol::mapi::Message contact = Msg(poCnt);
    std::string date_text = contact.Get(kind.date_member).ToString();
    const Date date = kxCDate(g_, date_text);
    Log("clsAppProc.SetCntIdInNewBdorAnn: BA-proc: runs");

    const auto fldmon = BirthdayFolderMonitor(g_, kProc);
    const ol::mapi::Folder contact_folder = fldmon->GetRDOfld(ParentOf(poCnt));
    const std::string folder_id = fldmon->GetFldID(contact_folder);
    const std::string contact_id = fldmon->GetItemID(contact);

    ol::mapi::Message app = GetCorrAppForCnt(pbIsBirthday, poCnt);
    if (app.IsNothing()) {
      Log("clsAppProc.SetCntIdInNewBdOrAnn: BA-proc: a new corresponding " + kind.word +
          " will be created by Tovimer: " + contact.Subject() + " " + kind.word);
      app = g_.goCalendarFld.Items().Add(Variant(int32_t{1}));
      app.Set("AllDayEvent", Variant(true));
      app.Set("Start", Variant(date));
      app.Subject(contact.Subject() + " " + kind.word);
      const ol::RecurrencePattern pattern = app.GetRecurrencePattern();
      pattern.RecurrenceType(5);
      pattern.NoEndDate(true);
      // Before 2013 the appointment also carries an Outlook link to the contact. IsBirthdayOrAnniv
      // and SetCntIDinApp read that link under the same year limit, so the three conditions must
      // stay in step.
      if (g_.outlookYear < 2013) {
        ol::Object linked = poCnt;
        // An RDO item is not linked directly: the contact is opened again through the RDO session
        // by its entry ID and its folder's store ID.
        if (ItemGeneral::IsRDOItem(poCnt)) {
          if (!g_.goRDOSession) Raise(91, kProc);
          linked = g_.goRDOSession->GetMessageFromID(contact.EntryID(), contact_folder.StoreID());
        }
        app.Links().Add(linked);
      }
    } else {
      // A matching appointment may not have an ID yet. The contact's property is then left as it
      // was.
      const std::string app_id = fldmon->GetItemID(app);
      if (!app_id.empty()) {
        fldmon->SetNamedProp(contact, kind.contact_prop, Variant(app_id), 0);
        Log("clsAppProc.SetCntIdInNewBdOrAnn: BA-proc: named prop " +
            std::string(kind.contact_prop) + " in contact is set with corr appID " + app_id);
      }
    }
    // The format is contact ID, semicolon, folder ID, as in "PC1_000005;PC1_F0001". SetAppIdInCnt
    // splits it in that order. It is written before Save, which also stores the subject set by
    // GetCorrAppForCnt.
    fldmon->SetNamedProp(app, "kxContact", Variant(contact_id + ";" + folder_id), 0);
    app.Save();
    Log("clsAppProc.SetCntIdInNewBdOrAnn: BA-proc: new app " + app.Subject() +
        " created by outlook marked with kxContact ID " + contact_id);
  } catch (const Error&) {
    HandleError(g_, "clsAppProc.SetCntIdInNewBdOrAnn");
  }
}

// Moves the linked appointment to the contact's present date. It is found by the ID stored in the
// contact, because the old date that GetCorrAppForCnt would need is no longer there.
void clsAppProcessor::UpdCorrAppBirthday(bool pbIsBirthday, const ol::Object& poCnt) {
  try {
    const Kind kind = KindOf(g_, pbIsBirthday);
    const ol::mapi::Message contact = Msg(poCnt);
    std::string date_text = contact.Get(kind.date_member).ToString();
    const Date date = kxCDate(g_, date_text);
    const auto fldmon = BirthdayFolderMonitor(g_, "clsAppProc.UpdCorrAppBirthday");
    const std::string id = fldmon->GetNamedProp(contact, kind.contact_prop, 0).ToString();
    if (id.empty()) {
      Log("clsAppProc.UpdCorrAppBirthday: BA-proc: corresponding appointment for this contact's "
          "birthday/anniversary cannot be found!, AppID is empty");
      return;
    }
    bool dups = false;
    const ol::mapi::Message app = fldmon->FindItemInFolder(id, g_.goCalendarFld, dups);
    if (app.IsNothing()) {
      Log("clsAppProc.UpdCorrAppBirthday: BA-proc: corresponding appointment with appID " + id +
          " could not be found in the calendar!");
      return;
    }
    const ol::RecurrencePattern pattern = app.GetRecurrencePattern();
    // Start, day and month are set together so that the pattern agrees with itself: 2 June 1990
    // gives that start date, day 2 and month 6.
    pattern.PatternStartDate(date);
    pattern.DayOfMonth(date.Day());
    pattern.MonthOfYear(date.Month());
    app.Subject(app.Subject());
    app.Save();
    Log("clsAppProc.UpdCorrAppBirthday: BA-proc: Birthday or Anniversary for " + app.Subject() +
        " has been set to " + Variant(date).ToString());
  } catch (const Error&) {
    HandleError(g_, "clsAppProc.UpdCorrAppBirthday");
  }
}

// Deletes the appointment whose ID the contact holds. The ID stays in the contact afterwards, so a
// second call gets past the empty check and ends at the failed calendar lookup.
void clsAppProcessor::DelCorrAppBirthday(bool pbIsBirthday, const ol::Object& poCnt) {
  try {
    const Kind kind = KindOf(g_, pbIsBirthday);
    const auto fldmon = BirthdayFolderMonitor(g_, "clsAppProc.DelCorrAppBirthday");
    const std::string id = fldmon->GetNamedProp(Msg(poCnt), kind.contact_prop, 0).ToString();
    if (id.empty()) {
      Log("clsAppProc.DelCorrAppBirthday: BA-proc: corresponding appointment for this contact's "
          "birthday/anniversary cannot be found!, AppID is empty");
      return;
    }
    bool dups = false;
    const ol::mapi::Message app = fldmon->FindItemInFolder(id, g_.goCalendarFld, dups);
    if (app.IsNothing()) {
      Log("clsAppProc.DelCorrAppBdByTmr: BA-proc: corresponding appointment with appID " + id +
          " could not be found in the calendar!");
      return;
    }
    // Read before the deletion, because the log line afterwards still needs it.
    const std::string subject = app.Subject();
    app.Delete();
    Log("clsAppProc.DelCorrAppBdByTmr: BA-proc: Birthday or Anniversary for " + subject +
        " has been deleted");
  } catch (const Error&) {
    HandleError(g_, "clsAppProc.DelCorrAppBirthday");
  }
}

// The return half of the link, for when an appointment has received its ID: follows kxContact back
// to the contact and stores psAppID there. Each failed lookup is logged and leaves the contact
// untouched.
void clsAppProcessor::SetAppIdInCnt(const ol::Object& poApp, const std::string& psAppID) {
  try {
    const auto fldmon = BirthdayFolderMonitor(g_, "clsAppProc.SetAppIdInCnt");
    const ol::mapi::Message app = Msg(poApp);
    const std::string link = fldmon->GetNamedProp(app, "kxContact", 0).ToString();
    if (link.empty()) {
      Log("clsAppProc:SetAppIdInCnt: BA-proc: contacts kxContact link is empty!");
      return;
    }
    const std::vector<std::string> parts = SplitAll(link, ";");
    // A link without a semicolon gives a single part. The error raised here goes to the handler
    // below, before parts[1] is read.
    if (parts.size() < 2) Raise(err::kSubscript, "clsAppProc.SetAppIdInCnt");
    const std::string& contact_id = parts[0];
    const std::string& folder_id = parts[1];
    const ol::mapi::Folder folder = fldmon->GetFldByID(folder_id);
    if (folder.IsNothing()) {
      Log("clsAppProc:SetAppIdInCnt: BA-proc: contactfolder with ID " + folder_id +
          " not found! AppID cannot be set in contact!");
      return;
    }
    bool dups = false;
    const ol::mapi::Message contact = fldmon->FindItemInFolder(contact_id, folder, dups);
    if (contact.IsNothing()) {
      Log("clsAppProc:SetAppIdInCnt: BA-proc: contact item with ID " + contact_id +
          " not found! AppID cannot be set in contact!");
      return;
    }
    // No kind is passed in, so the subject decides. The anniversary word is tested first: "Anna
    // Smith Birthday and Anniversary" sets kxAnniversaryID, and a subject with neither word counts
    // as a birthday.
    const bool anniversary =
        os::text::Upper(app.Subject()).find(os::text::Upper(Text(g_, 342))) != std::string::npos;
    const std::string prop = anniversary ? "kxAnniversaryID" : "kxBirthdayID";
    fldmon->SetNamedProp(contact, prop, Variant(psAppID), 0);
    Log("clsAppProc:SetAppIdInCnt: BA-proc: " + prop + " " + psAppID +
        " has been set in corresponding contact " + contact.Subject());
  } catch (const Error&) {
    HandleError(g_, "clsAppProc.SetAppIdInCnt");
  }
}

// Tells such an appointment by its shape: recurring, all-day and with one of the two words in its
// subject. With pbCreatedByOutlook it must also carry a trace of the contact. There is no try
// block, so errors reach the caller.
bool clsAppProcessor::IsBirthdayOrAnniv(const ol::Object& poApp, bool pbCreatedByOutlook) {
  const ol::mapi::Message app = Msg(poApp);
  if (!app.Get("IsRecurring").ToBool() || !app.Get("AllDayEvent").ToBool()) return false;
  const std::string subject = os::text::Upper(app.Subject());
  auto holds = [&](int16_t nr) {
    const std::string word = os::text::Upper(Text(g_, nr));
    // An empty word would be found in every subject, so a missing text must count as not found.
    return !word.empty() && subject.find(word) != std::string::npos;
  };
  if (!holds(346) && !holds(342)) return false;
  if (!pbCreatedByOutlook) return true;
  // The trace of the contact is a link before 2013 and an attachment from 2013 on.
  if (g_.outlookYear < 2013) return app.Links().Count() > 0;
  return app.Attachments().Count() >= 1;
}

// Derives kxContact from the Outlook link, for appointments that have a linked contact but not yet
// the program's own property. From 2013 on it does nothing. Errors end here without a call to
// HandleError.
void clsAppProcessor::SetCntIDinApp(const ol::Object& poApp) {
  if (g_.outlookYear >= 2013) return;
  try {
    const auto fldmon = BirthdayFolderMonitor(g_, "clsAppProc.SetCntIdInApp");
    const ol::mapi::Message app = Msg(poApp);
    ol::Item contact;
    // A link that cannot be opened is treated like no link: contact stays empty and the log line
    // below reports it, instead of the outer catch ending the call silently.
    try {
      if (app.Links().Count() > 0) contact = app.Links().Item(1).Item();
    } catch (const Error&) {
    }
    if (contact.IsNothing()) {
      Log("clsAppProc.SetCntIdInApp: BA-proc: corresponding linking contact for app " +
          app.Subject() + " could not be found!");
      return;
    }
    const std::string contact_id = fldmon->GetItemID(Msg(contact));
    // Without a contact ID no kxContact is written, since SetAppIdInCnt would have no contact to
    // look for.
    if (contact_id.empty()) return;
    const std::string folder_id = fldmon->GetFldID(fldmon->GetRDOfld(contact.Parent()));
    fldmon->SetNamedProp(app, "kxContact", Variant(contact_id + ";" + folder_id), 0);
    Log("clsAppProc.SetCntIdInApp: BA-proc: contactID " + contact_id + " of contact " +
        contact.Subject() + " is set with in app " + app.Subject());
  } catch (const Error&) {
  }
}

}  // namespace tov
