// The windows that settle conflicts and ask the person a question of the
// import or the compare.
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmCntDiffProp.h"
#include "engine/dialogs/frmCntImpPDA.h"
#include "engine/dialogs/frmCntOtherFnd.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/dialogs/frmDiffBody.h"
#include "engine/dialogs/frmFldCmp.h"
#include "engine/dialogs/frmPrefixes.h"
#include "engine/dialogs/frmPrefixesP2P.h"
#include "engine/dialogs/frmSelection.h"
#include "engine/folders/clsFolderMonitor.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "tests/screens/Catalogue.h"

namespace tov::screens {
namespace {

using os::date::UserForm;

std::string ConflictText(SrvGlobals& g, int16_t nr, const std::string& a = "", const std::string& b = "") {
  return g.lang->GetStr(nr, a, b);
}

// The text must be one that ParseFixed can read, since its result is used without a test. The
// month comes first: "3/12/2024" is 12 March, a week after "3/5/2024".
Date At(const char* text) { return *os::date::ParseFixed(text); }

// Uses the locale of the machine that shows the window, so dates and times handed over as text
// look as they would on that machine.
std::string Shown(SrvGlobals& g, Date d, UserForm form) {
  return os::date::FormatUser(d, form, g.machine().Locale());
}

// The last step of most builders: everything the form needs must be set before this call, because
// Show loads it. It also turns the pointer to the concrete form into the one a State returns.
template <typename F>
std::shared_ptr<forms::Form> Up(std::shared_ptr<F> frm) {
  frm->Show();
  return frm;
}

// A profile of its own for the items a window reads as it loads; when it
// goes, the machine gets back an empty Outlook in memory, as the fixture
// made it. The window keeps its handles until it unloads.
class Items {
 public:
  // The members are initialised in the order of their declaration, so world_ must stay declared
  // before s_, which is taken from it.
  explicit Items(SrvGlobals& g)
      : g_(g),
        world_(std::make_unique<ol::testing::OutlookWorld>(g.machine())),
        s_(world_->StandardProfile()) {}
  // The world is reset by hand because members are destroyed only after this body. Without that
  // line the test world would go after the new Outlook had been installed instead of before it.
  ~Items() {
    world_.reset();
    ol::Outlook::Install(g_.machine(), {.in_memory = true});
  }
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;

  // Only the name, city and e-mail address vary; company, telephone and notes are fixed. Two calls
  // with the same name thus give a pair that differs just in city and address. FileAs is built
  // last name first: "Ann" and "Lee" give "Lee, Ann".
  ol::mapi::Message Contact(const char* first, const char* last, const char* city,
                            const char* mail) const {
    return world_->NewItem(s_.contacts)
        .Set("FirstName", first)
        .Set("LastName", last)
        .Set("FileAs", std::string(last) + ", " + first)
        .Set("CompanyName", "Lee & Partners")
        .Set("HomeAddressCity", city)
        .Set("Email1Address", mail)
        .Set("BusinessTelephoneNumber", "+31 30 123 4567")
        .Set("Body", "Met at the spring fair.")
        .Save();
  }
  ol::mapi::Message Appointment() const {
    return world_->NewItem(s_.calendar, int32_t{1})
        .Set("Subject", "Project review")
        .Set("Start", At("3/5/2024 9:00:00 AM"))
        .Set("End", At("3/5/2024 10:30:00 AM"))
        .Save();
  }
  // A weekly series, as the compare hands the window its master.
  ol::mapi::Message Series() const {
    const ol::mapi::Message series = world_->NewItem(s_.calendar, int32_t{1})
                                         .Set("Subject", "Team standup")
                                         .Set("Start", At("3/5/2024 9:00:00 AM"))
                                         .Set("End", At("3/5/2024 9:30:00 AM"))
                                         .Save();
    // The pattern is set on an item that has been saved already, so the second Save is needed to
    // store the series with it.
    series.GetRecurrencePattern().RecurrenceType(1);
    series.Save();
    return series;
  }

 private:
  SrvGlobals& g_;
  std::unique_ptr<ol::testing::OutlookWorld> world_;
  ol::testing::Standard s_;
};

// ---------------------------------------------------------------------------
// The difference window of an appointment

std::shared_ptr<frmAppDiffProp> Appointment(SrvGlobals& g) {
  // Returns the form not yet shown, so that the callers can add their own fields. It is set up for
  // an appointment; AppProperty changes DisplayItem to 2 for a task.
  auto frm = std::make_shared<frmAppDiffProp>(g);
  frm->CompName = "PC2";
  frm->FolderName = "Calendar";
  frm->DisplayItem = 1;
  return frm;
}

// A task shows its start and due dates, with "none" for a task without one.
std::shared_ptr<forms::Form> AppProperty(SrvGlobals& g, bool import, bool task = false) {
  auto frm = Appointment(g);
  frm->ImportMode = import;
  frm->Subject = "Project review";
  if (task) {
    frm->DisplayItem = 2;
    frm->StartTime = Shown(g, At("3/5/2024 12:00:00 AM"), UserForm::GeneralDate);
    // Outlook's date for "none". It is given as fixed text, not through Shown, so it reads the
    // same in every locale.
    frm->EndTime = "1/1/4501";
    frm->PropName = ConflictText(g, 757);
    frm->PropThis = Variant("1");
    frm->PropOther = Variant("2");
  } else {
    frm->StartTime = Shown(g, At("3/5/2024 9:00:00 AM"), UserForm::GeneralDate);
    frm->EndTime = Shown(g, At("3/5/2024 10:30:00 AM"), UserForm::GeneralDate);
    frm->PropName = ConflictText(g, 737);
    frm->PropThis = Variant("Room 4, second floor");
    frm->PropOther = Variant("Main hall");
  }
  frm->ExplDiff = ConflictText(g, 715);
  return Up(frm);
}

// An exception of a series: the occurrence as the compare describes it,
// "<subject> on <date> from <time> to <time>", beside an empty side or the
// planned date of a deleted one.
std::shared_ptr<forms::Form> AppException(SrvGlobals& g, int32_t code) {
  // Lives until the function returns, which is after Up has shown the window, so the series can
  // still be read while the form loads.
  const Items items(g);
  auto frm = Appointment(g);
  frm->Master = items.Series();
  frm->ExceptionCode = code;
  // One week after the first occurrence and at the same hour, so it falls on the weekly series.
  // The texts below give the occurrence as 10:00 to 10:30, an hour later than planned.
  const Date planned = At("3/12/2024 9:00:00 AM");
  const std::string tail =
      ConflictText(g, 746) + Shown(g, At("3/12/2024 10:00:00 AM"), UserForm::ShortTime) + ConflictText(g, 747) +
      Shown(g, At("3/12/2024 10:30:00 AM"), UserForm::ShortTime);
  const std::string changed =
      "Team standup" + ConflictText(g, 753) + Shown(g, planned, UserForm::ShortDate) + tail;
  // Differs from the changed text only in the form of the date: GeneralDate instead of ShortDate,
  // followed by the same tail with the times.
  const std::string deleted =
      "Team standup" + ConflictText(g, 753) + Shown(g, planned, UserForm::GeneralDate) + tail;
  // Codes 1 and 2 fill one side with the changed occurrence and leave the other unset. Codes 3 and
  // 5 put the planned date on this side and the text on the partner's; the default, reached by 4
  // and 6, is the mirror image. The planned date goes in as a date value, the descriptions as
  // strings.
  switch (code) {
    case 1:
      frm->PropThis = Variant(changed);
      break;
    case 2:
      frm->PropOther = Variant(changed);
      break;
    case 3:
    case 5:
      frm->PropThis = Variant(planned);
      frm->PropOther = Variant(deleted);
      break;
    default:
      frm->PropThis = Variant(deleted);
      frm->PropOther = Variant(planned);
      break;
  }
  return Up(frm);
}

// ---------------------------------------------------------------------------
// The contact windows

std::shared_ptr<forms::Form> CntDifference(SrvGlobals& g, bool list) {
  // The contact state compares two values of one property, "Dr" here and "Prof" on the partner.
  // The list state is about a member found only on the partner, so PropThis stays unset and
  // PropOther holds the member's address. PropDisplayName is text in the machine's language,
  // PropName a fixed key that must not be translated.
  auto frm = std::make_shared<frmCntDiffProp>(g);
  frm->CompName = "PC2";
  frm->FldPathOther = "Personal Folders-Contacts";
  frm->DisplayName = list ? "Project team" : "Lee, Ann";
  if (list) {
    frm->DisplayItem = 5;
    frm->PropDisplayName = ConflictText(g, 989);
    frm->PropName = "MemberIsOnOther";
    frm->PropOther = Variant("ann.lee@example.com");
  } else {
    frm->PropDisplayName = ConflictText(g, 441);
    frm->PropName = "Title";
    frm->PropThis = Variant("Dr");
    frm->PropOther = Variant("Prof");
  }
  return Up(frm);
}

std::shared_ptr<forms::Form> CntShowBoth(SrvGlobals& g) {
  // Keeps the profile of the two contacts alive until the window has been shown. They share their
  // name and differ in city and e-mail address, which gives the window something to set side by
  // side.
  const Items items(g);
  auto frm = std::make_shared<frmCntShowBoth>(g);
  frm->CompName = "PC2";
  frm->redCntOnThis.Item(items.Contact("Ann", "Lee", "Utrecht", "ann.lee@example.com"));
  frm->redCntOnOther.Item(items.Contact("Ann", "Lee", "Amersfoort", "ann@lee.example"));
  return Up(frm);
}

// Takes the same pair of contacts as CntShowBoth, so the two windows can be compared on equal
// data.
std::shared_ptr<forms::Form> CntImpPDA(SrvGlobals& g) {
  const Items items(g);
  auto frm = std::make_shared<frmCntImpPDA>(g);
  frm->CompName = "PC2";
  frm->redCntOnThis.Item(items.Contact("Ann", "Lee", "Utrecht", "ann.lee@example.com"));
  frm->redCntOnOther.Item(items.Contact("Ann", "Lee", "Amersfoort", "ann@lee.example"));
  return Up(frm);
}

// Needs no profile, because the form gets only names and paths. The contact is in Family here and
// in Contacts on the partner. A path joins its levels with hyphens, and its last part has to agree
// with the folder name: "Personal Folders-Contacts-Family" goes with "Family".
std::shared_ptr<forms::Form> CntOtherFnd(SrvGlobals& g) {
  auto frm = std::make_shared<frmCntOtherFnd>(g);
  frm->CompName = "PC2";
  frm->FldNameThis = "Family";
  frm->FldNameOther = "Contacts";
  frm->FldPathOther = "Personal Folders-Contacts";
  frm->FldPathThis = "Personal Folders-Contacts-Family";
  frm->CntDisplayName = "Lee, Ann";
  return Up(frm);
}

// ---------------------------------------------------------------------------
// The compare's questions

// Run mode 1, an appointment missing here, with its times on a second
// line, or an e-mail, which the sentences do not name; run mode 2, a
// contact missing on the partner.
std::shared_ptr<forms::Form> DelOrCreate(SrvGlobals& g, int16_t run_mode, bool mail = false) {
  auto frm = std::make_shared<frmDelOrCreate>(g);
  frm->CompName = "PC2";
  frm->RunMode = run_mode;
  // Tested before the run mode, so a mail gets these fields in either mode. The date in its
  // display name is part of a fixed string and does not follow the locale.
  if (mail) {
    frm->FldPathOther = "Personal Folders-Inbox";
    frm->DisplayItem = 4;
    frm->ItemDisplayName = "Ann Lee: Minutes of the review; 3/5/2024 11:02:00 AM";
  } else if (run_mode == 1) {
    frm->FldPathOther = "Personal Folders-Calendar";
    frm->DisplayItem = 1;
    frm->ItemDisplayName = "Project review";
    const Date start = At("3/5/2024 9:00:00 AM"), end = At("3/5/2024 10:30:00 AM");
    // The second line reads: text 1219, the start date, text 1220, the start time, text 1221, the
    // end time. The end has no date of its own, so this layout suits an appointment that ends on
    // the day it starts, as here from 9:00 to 10:30 on 5 March.
    frm->ItemDisplayNameLong = "Project review\r\n" + ConflictText(g, 1219) + "  " +
                               Shown(g, start, UserForm::ShortDate) + "  " + ConflictText(g, 1220) + " " +
                               Shown(g, start, UserForm::ShortTime) + "  " + ConflictText(g, 1221) + "  " +
                               Shown(g, end, UserForm::ShortTime);
  } else {
    frm->FldPathOther = "Personal Folders-Contacts";
    frm->DisplayItem = 0;
    frm->ItemDisplayName = "Lee, Ann";
  }
  return Up(frm);
}

std::shared_ptr<forms::Form> FldCmp(SrvGlobals& g, int16_t mode) {
  auto frm = std::make_shared<frmFldCmp>(g);
  frm->DisplayMode = mode;
  frm->CompName = "PC2";
  frm->FldName = "Projects";
  frm->FldPathOther = "Personal Folders-Inbox-Projects";
  // In mode 1 the folder is missing here, so there is no path to give. In mode 0 it exists here
  // under another parent: directly under Personal Folders, while the partner has it under the
  // Inbox.
  if (mode != 1) frm->FldPathThis = "Personal Folders-Projects";
  return Up(frm);
}

// The notes of an item changed on both sides; the kind of item comes from
// the folder monitor, lent for the loading.
std::shared_ptr<forms::Form> DiffBody(SrvGlobals& g, bool contact) {
  const Items items(g);
  auto frm = std::make_shared<frmDiffBody>(g);
  frm->CompName = "PC2";
  // Both sides get this same item. The difference to show lies in PropThis and PropOther and in
  // the two dates, an hour apart, not in the items themselves.
  const ol::mapi::Message item =
      contact ? items.Contact("Ann", "Lee", "Utrecht", "ann.lee@example.com") : items.Appointment();
  frm->ItemSubject = contact ? "Lee, Ann" : "Project review";
  frm->DateThis = Shown(g, At("3/1/2024 11:00:00 AM"), UserForm::GeneralDate);
  frm->DateOther = Shown(g, At("3/1/2024 10:00:00 AM"), UserForm::GeneralDate);
  frm->PropThis = Variant("Bring the figures of March.\r\nBook the large room.");
  frm->PropOther = Variant("Bring the figures of March and April.");
  frm->redObjOnThis = item;
  frm->redObjOnOther = item;
  // The monitor has to be there before Show, since the form asks it for the kind of item as it
  // loads. It is taken away right after, which is why Up, which shows and returns in one go, is
  // not used here. Afterwards gofldmon is null, whatever it held before.
  g.gofldmon = g.services().NewFolderMonitor(g);
  frm->Show();
  g.gofldmon.reset();
  return frm;
}

// ---------------------------------------------------------------------------
// The selection list and the subject prefixes

class Named : public NamedItem {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

std::shared_ptr<forms::Form> Selection(SrvGlobals& g) {
  auto frm = std::make_shared<frmSelection>(g);
  // Text 1071 is fetched first and then filled into text 968 as its argument.
  frm->Explain = ConflictText(g, 968, ConflictText(g, 1071));
  for (const char* name : {"Personal Folders", "Archive", "Mailbox - Ann Lee"})
    frm->ItemsToChooseFrom.push_back(std::make_shared<Named>(name));
  // Names stand between semicolons, with one at each end as well. Here the first of the three
  // items counts as selected already and the other two do not.
  frm->ItemsAlreadySelectedString = ";Personal Folders;";
  frm->ShowCheckBox = true;
  frm->CaptionCheckBox = ConflictText(g, 969);
  return Up(frm);
}

// Three partners, one with a name longer than a row shows, for the time
// the window loads; then the engine's own again.
class Partners {
 public:
  // The initialiser list copies the three globals before the body overwrites them, so a global
  // changed here in future must be saved there and restored in the destructor too.
  explicit Partners(SrvGlobals& g)
      : g_(g), computers_(g.gaComputers), no_comps_(g.gbNoComps), own_prefix_(g.ownPrefix) {
    const char* names[] = {"PC2", "LAPTOP-ANN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
    const char* own[] = {"P2", "AL", "LN"};
    g.gaComputers.clear();
    // The two arrays run in parallel and must keep the same length as the loop's count. For i = 2
    // the computer gets ID "P3", the name of 26 letters and the prefix "LN".
    for (int i = 0; i < 3; ++i) {
      auto comp = std::make_shared<clsComputer>(g);
      comp->ID("P" + std::to_string(i + 1));
      comp->Name(names[i]);
      comp->PrefixOnOther(own[i]);
      g.gaComputers.push_back(comp);
    }
    g.gbNoComps = false;
    g.ownPrefix = "P1";
  }
  // Runs on leaving the builder's scope, also when making or showing the window throws, so the
  // next scene finds the engine's own computers again.
  ~Partners() {
    g_.gaComputers = computers_;
    g_.gbNoComps = no_comps_;
    g_.ownPrefix = own_prefix_;
  }
  // A copy would put the saved globals back a second time, at a moment of its own.
  Partners(const Partners&) = delete;
  Partners& operator=(const Partners&) = delete;

 private:
  SrvGlobals& g_;
  std::vector<std::shared_ptr<clsComputer>> computers_;
  bool no_comps_;
  std::string own_prefix_;
};

std::shared_ptr<forms::Form> Prefixes(SrvGlobals& g, int16_t tab) {
  // Must be a named local made before the form: it has to be in force during Show, and a temporary
  // would be gone by the next statement.
  const Partners partners(g);
  auto frm = std::make_shared<frmPrefixes>(g);
  frm->Show();
  // The tab is chosen on the form already shown, as a person would do it: 0 for the state
  // "others", 1 for "me".
  frm->SSTab1.Tab(tab);
  return frm;
}

std::shared_ptr<forms::Form> PrefixesP2P(SrvGlobals& g) {
  const Partners partners(g);
  // The form is built and shown inside this one expression, so the partners are still in place
  // while it loads.
  return Up(std::make_shared<frmPrefixesP2P>(g));
}

}  // namespace

// Only describes the states; each builder runs when its show is called. Builders that take just
// the globals stand in the list directly, the others are wrapped in a lambda that fixes their
// arguments.
Group ConflictWindows() {
  Group group;
  std::vector<State> app = {
      {"property", [](SrvGlobals& g) { return AppProperty(g, false); }},
      {"import", [](SrvGlobals& g) { return AppProperty(g, true); }},
      {"task", [](SrvGlobals& g) { return AppProperty(g, false, true); }},
  };
  // Adds "exception1" to "exception6" after the three states above, nine in all. The code is
  // captured by value because the lambda is called long after the loop variable has gone.
  for (int32_t code = 1; code <= 6; ++code)
    app.push_back({"exception" + std::to_string(code),
                   [code](SrvGlobals& g) { return AppException(g, code); }});
  group.entries = {
      {"frmAppDiffProp", app},
      {"frmCntDiffProp",
       {{"contact", [](SrvGlobals& g) { return CntDifference(g, false); }},
        {"list", [](SrvGlobals& g) { return CntDifference(g, true); }}}},
      {"frmCntImpPDA", {{"", CntImpPDA}}},
      {"frmCntOtherFnd", {{"", CntOtherFnd}}},
      {"frmCntShowBoth", {{"", CntShowBoth}}},
      {"frmDelOrCreate",
       {{"missing-here", [](SrvGlobals& g) { return DelOrCreate(g, 1); }},
        {"mail-missing-here", [](SrvGlobals& g) { return DelOrCreate(g, 1, true); }},
        {"missing-on-partner", [](SrvGlobals& g) { return DelOrCreate(g, 2); }}}},
      {"frmDiffBody",
       {{"appointment", [](SrvGlobals& g) { return DiffBody(g, false); }},
        {"contact", [](SrvGlobals& g) { return DiffBody(g, true); }}}},
      {"frmFldCmp",
       {{"missing", [](SrvGlobals& g) { return FldCmp(g, 1); }},
        {"elsewhere", [](SrvGlobals& g) { return FldCmp(g, 0); }}}},
      {"frmSelection", {{"", Selection}}},
      {"frmPrefixes",
       {{"others", [](SrvGlobals& g) { return Prefixes(g, 0); }},
        {"me", [](SrvGlobals& g) { return Prefixes(g, 1); }}}},
      {"frmPrefixesP2P", {{"", PrefixesP2P}}},
  };
  return group;
}

}  // namespace tov::screens
