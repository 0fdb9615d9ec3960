/*
 * Reads data files into key and value rows and writes an item's category changes as lines of the
 * same "#$#" form. On the way in, continuation lines are joined into records before each is split;
 * on the way out, category names pass MakeSafe so that none can end its record early. Category
 * lists are handled as one text, in which commas become ";" before entries are split or taken out.
 * Failures either end at the error handler or are raised again under the procedure's name, so a
 * caller has to know which kind it calls.
 */
#include "engine/items/general/ItemGeneral.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::ItemGeneral {
namespace {

constexpr std::string_view kSep = "#$#";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kNewCat = "TovimerNew";
constexpr std::string_view kChangedCat = "TovimerChanged";
// Bounds both the separator's position in a record and the number of rows; beyond it an overflow
// is raised.
constexpr int32_t kMaxInt16 = 32767;

void Log(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

// Without a handler the error ends here unseen, and the caller goes on.
void HandleError(SrvGlobals& g, const std::string& proc) {
  if (!g.errHandler) return;
  std::string none;
  g.errHandler->HandleError(proc, none, 0);
}

std::string Num(int32_t n) { return std::to_string(n); }

// The UTF-8 text from UTF-16 position `from` (1-based) to the end.
std::string Mid16(std::string_view s, int32_t from) {
  if (from <= 1) return std::string(s);
  // The byte length of the part before `from` is where the rest starts: for "äbc" and 3, Left16
  // gives "äb", three bytes in UTF-8, which leaves "c".
  return std::string(s.substr(os::text::Left16(s, from - 1).size()));
}

// Outlook parts categories by the list separator set in Windows, a comma or a semicolon; after
// this only ";" has to be handled.
std::string Commas(std::string_view cats) { return Replace(cats, ",", ";"); }

// A category text of one character or less holds no categories.
std::vector<std::string> CatEntries(const std::string& cats) {
  // Covers "" and a lone ";". The entries keep the blanks around them, so they need a Trim before
  // they are compared.
  if (os::text::Len16(cats) <= 1) return {};
  return SplitAll(cats, ";");
}

bool IsMarker(std::string_view name) { return name == kNewCat || name == kChangedCat; }

// Trims the entries but not the name, and tells upper from lower case, so the name has to come
// trimmed.
bool HasTrimmed(const std::vector<std::string>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return Trim(e) == name; });
}

bool IsMapiItem(const ol::Object& o) {
  return !o.IsNothing() && o.view() == ol::View::Mapi && !o.IsFolder();
}

std::string TypeNameOf(const ol::Object& o) { return o.IsNothing() ? "Nothing" : o.TypeName(); }

int32_t ClassOf(const ol::Object& o) { return ol::Item::From(o).Class(); }

bool IsOneOf(int32_t v, std::initializer_list<int32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// A kind: its Class numbers and its MAPI-library type names.
bool IsKind(const ol::Object& o, std::initializer_list<int32_t> classes,
            std::initializer_list<std::string_view> type_names) {
  // A MAPI folder is no MAPI item in this sense and goes on to the Class test.
  if (IsMapiItem(o)) {
    const std::string t = TypeNameOf(o);
    return std::find(type_names.begin(), type_names.end(), t) != type_names.end();
  }
  return IsOneOf(ClassOf(o), classes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Safe values

std::string MakeSafe(std::string_view value, SafeFor where) {
  std::string s(value);
  if (where == SafeFor::kLinkName) return Replace(s, ";*", "; *");
  if (where == SafeFor::kMemberName) return Replace(s, "*$", "* $");
  std::vector<std::string_view> seps;
  switch (where) {
    case SafeFor::kHeaderField:
      seps = {"#%", "#$", "#*"};
      break;
    case SafeFor::kKeyLine:
      seps = {kSep};
      break;
    case SafeFor::kUdfPart:
      seps = {"#%"};
      break;
    default:
      seps = {"#$"};
  }
  // A blank never belongs to a separator, so each one ends an occurrence
  // and makes none; the next may start right after the "#".
  for (std::string_view sep : seps) {
    // Searching on from just after the "#" also finds occurrences that overlap: with "#$#" as
    // separator, "#$#$#" becomes "# $# $#", where skipping the whole match would miss the second.
    std::string out;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1) {
      out.append(s, from, at + 1 - from);
      out += ' ';
    }
    out.append(s, from, std::string::npos);
    // The next separator is searched in the text already changed, so the blanks of the passes add
    // up.
    s = std::move(out);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Data-file lines

void ProcesLine(const std::string& psLine, std::string& psKey, std::string& psValue) {
  psKey.clear();
  psValue.clear();
  try {
    const size_t at = psLine.find(kSep);
    if (at == std::string::npos) return;
    // Counted from 1 in UTF-16 units. In "key #$# value" p is 5: the key is the first p - 2 = 3
    // characters and the value starts at p + 4 = 9. One character on each side of the separator is
    // dropped unread, so writers have to put a blank there.
    const int32_t p = os::text::Len16(std::string_view(psLine).substr(0, at)) + 1;
    if (p > kMaxInt16 || p + 4 > kMaxInt16) Raise(err::kOverflow, "ItemGeneral.ProcesLine");
    // A separator at the very start gives p = 1 and a length of -1, which is raised as an invalid
    // call; at p = 2 the key is merely empty and the record is passed over later.
    if (p - 2 < 0) Raise(err::kInvalidCall, "ItemGeneral.ProcesLine");
    psKey = Trim(os::text::Left16(psLine, p - 2));
    psValue = Trim(Mid16(psLine, p + 4));
  } catch (const Error& e) {
    Raise(e.Number(), "ItemGeneral.ProcesLine", e.Description());
  }
}

std::vector<TxtDataRow> ImportTxtData(SrvGlobals& g, os::TextFile& file, bool& pbHasData) {
  std::vector<TxtDataRow> rows;
  int32_t line_no = 0;
  int32_t record_line = 0;
  try {
    if (file.Eof()) {
      Log(g, "ItemGeneral.ImportTxtData: MESSAGE CONTAINS NO DATA!!");
      pbHasData = false;
      return rows;
    }
    int16_t count = 0;
    std::string times;
    std::string record = file.LineInput();
    line_no = record_line = 1;
    auto examine = [&] {
      std::string key, value;
      ProcesLine(record, key, value);
      // The seventh and eighth characters of the key. A key with "#$" there, such as "abcdef#$x",
      // gives no row, and neither does text before the first separator, whose key is empty.
      const std::string key78 = Mid16(os::text::Left16(key, 8), 7);
      if (key.empty() || key78 == "#$") return;
      // The fields' change times are the folder monitor's, not the item's.
      if (key == "kxFieldTimes") {
        times = value;
        return;
      }
      // Tested before counting up, since the 16-bit count could not hold one more.
      if (count == kMaxInt16) Raise(err::kOverflow, "ItemGeneral.ImportTxtData");
      ++count;
      rows.push_back({std::move(key), std::move(value)});
    };
    while (!file.Eof()) {
      std::string line = file.LineInput();
      ++line_no;
      // A line without a separator continues the value above it, so line breaks inside a value
      // survive the trip.
      if (line.find(kSep) == std::string::npos) {
        record.append(kCrLf).append(line);
        continue;
      }
      // A record is known to be complete only when the next one begins, so it is examined then;
      // the call after the loop takes the last one, which has no successor.
      examine();
      record = std::move(line);
      record_line = line_no;
    }
    examine();

    std::string entry =
        "ItemGeneral.ImportTxtData: file imported into object. Properties to update: ";
    for (const TxtDataRow& r : rows) {
      entry += " " + r.key + ":";
      // A password never reaches the log.
      entry += r.key == "ConferenceServerPassword" ? std::string("***") : r.value;
    }
    Log(g, entry);
    // Called even when the file held no change times, with an empty text then, but not after a
    // failure, since that leaves before this point.
    if (g.gofldmon) g.gofldmon->ReceivedFieldTimes(times);
    pbHasData = true;
    return rows;
  } catch (const Error& e) {
    // Error 999 is left out of the log but raised like the others. pbHasData keeps the caller's
    // value on every failure.
    if (e.Number() != 999) {
      Log(g, "ItemGeneral.ImportTxtData: error# not displayed " + Num(e.Number()) + " " +
                 e.Description() + " (record at line " + Num(record_line) + ")");
    }
    Raise(e.Number(), "ItemGeneral.ImportTxtData", e.Description());
  }
}

namespace {
std::string RtfPath(const std::string& msg_file) {
  // Cuts by count, not at the dot: "a.msg" has 5 characters, so "a." stays and "a.rtf" results. A
  // path of fewer than three characters cannot be cut and is raised as a bad file name.
  const int32_t n = os::text::Len16(msg_file);
  if (n < 3) Raise(err::kBadFileName, "ItemGeneral", "Bad file name or number");
  return os::text::Left16(msg_file, n - 3) + "rtf";
}
}  // namespace

std::string ItemFilePath(const std::string& psTxtPath) {
  // A path with another ending keeps it: "x.TXT" gives "x.msg", but "x.dat" gives "x.dat.msg".
  if (psTxtPath.size() >= 4 &&
      os::text::EqualsFolded(std::string_view(psTxtPath).substr(psTxtPath.size() - 4), ".txt"))
    return psTxtPath.substr(0, psTxtPath.size() - 4) + ".msg";
  return psTxtPath + ".msg";
}

void WriteRTFbody(SrvGlobals& g, const std::string& psMsgFile, const std::string& psBody) {
  const std::string path = RtfPath(psMsgFile);
  os::TextFile file(g.machine().files(), path, os::TextFile::Mode::Output);
  file.Print(psBody);
  file.Close();
  // Logged after Close, so the entry appears only when both writing and closing went through.
  Log(g, "ItemGeneral.SaveRTFbody: body saved in RTF file " + path);
}

void SaveRTFbody(SrvGlobals& g, const std::string& psMsgFile, const std::string& psBody) {
  try {
    WriteRTFbody(g, psMsgFile, psBody);
  } catch (const Error&) {
    // The caller is not told of the failure; one that must know calls WriteRTFbody.
    HandleError(g, "ItemGeneral.SaveRTFbody");
  }
}

bool HasNotes(std::string_view psBody) {
  return psBody.find_first_not_of("\r\n \t") != std::string_view::npos;
}

std::string ImportBody(SrvGlobals& g, const std::string& psMsgFile) {
  try {
    const std::string path = RtfPath(psMsgFile);
    const os::FileSystem& files = g.machine().files();
    // Only a path that is neither file nor folder counts as having no body; a folder of that name
    // goes on to the open below.
    if (!files.FileExists(path) && !files.FolderExists(path)) {
      Log(g, "ItemGeneral.ImportBody: file " + path + " not found!");
      return {};
    }
    os::TextFile file(g.machine().files(), path, os::TextFile::Mode::Input);
    std::string body;
    while (!file.Eof()) body.append(file.LineInput()).append(kCrLf);
    file.Close();
    return body;
  } catch (const Error& e) {
    // The handler hears of each failure, also of those raised unchanged below.
    HandleError(g, "ItemGeneral.ImportBody");
    // A share that is briefly away must leave the message for a later run.
    if (e.Number() == err::kBadFileName || e.Number() == err::kPathNotFound)
      Raise(e.Number(), "ItemGeneral.ImportBody", e.Description());
    Raise(900, "ItemGeneral.ImportBody", e.Description());
  }
}

// ---------------------------------------------------------------------------
// Kinds

bool IsContactItem(const ol::Object& o) { return IsKind(o, {40}, {"RDOContactItem"}); }
bool IsDistListItem(const ol::Object& o) { return IsKind(o, {69}, {"RDODistListItem"}); }
bool IsRDOAppointment(const ol::Object& o) { return TypeNameOf(o) == "RDOAppointmentItem"; }
// By type name a meeting item is no appointment, although IsRDOItem accepts it.
bool IsAppointmentItem(const ol::Object& o) {
  return IsMapiItem(o) ? IsRDOAppointment(o) : ClassOf(o) == 26;
}
bool IsTaskItem(const ol::Object& o) { return IsKind(o, {48}, {"RDOTaskItem"}); }
bool IsTaskOrAppointment(const ol::Object& o) { return IsTaskItem(o) || IsAppointmentItem(o); }
bool IsNoteItem(const ol::Object& o) { return IsKind(o, {44}, {"RDONoteItem"}); }
bool IsJournalItem(const ol::Object& o) { return IsKind(o, {42}, {"RDOJournalItem"}); }
// Reports and remote items count as mail here, so code that treats a report differently has to ask
// IsReportItem first.
bool IsMailItem(const ol::Object& o) {
  return IsKind(o, {43, 46, 47}, {"RDOReportItem", "RDOMail"});
}
// A MAPI item is never remote; the test on the view also keeps its Class from being read.
bool IsRemoteItem(const ol::Object& o) { return !IsMapiItem(o) && ClassOf(o) == 47; }
bool IsReportItem(const ol::Object& o) { return IsKind(o, {46}, {"RDOReportItem"}); }
bool IsPostItem(const ol::Object& o) { return IsKind(o, {45}, {"RDOPostItem"}); }
bool IsMailOrPost(const ol::Object& o) { return IsPostItem(o) || IsMailItem(o); }
bool IsSupportedItem(const ol::Object& o) {
  if (IsMapiItem(o)) return IsRDOItem(o);
  return IsOneOf(ClassOf(o), {40, 69, 26, 48, 44, 42, 43, 46, 47, 45});
}
bool IsRDOItem(const ol::Object& o) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "RDOContactItem", "RDODistListItem", "RDOAppointmentItem", "RDOMeetingItem",
      "RDOTaskItem",    "RDOMail",         "RDOPostItem",        "RDOReportItem",
      "RDONoteItem",    "RDOJournalItem"};
  // No object at all has the type name "Nothing", which is not in the list, so the answer is false
  // and nothing is raised.
  const std::string t = TypeNameOf(o);
  return std::find(kNames.begin(), kNames.end(), t) != kNames.end();
}
bool IsFolderObject(const ol::Object& o) {
  const std::string t = TypeNameOf(o);
  return t == "RDOFolder2" || t == "RDOFolder" || t == "Folder" || t == "MAPIFolder";
}

ol::Application OutlookApp(SrvGlobals& g) {
  // The cast gives null both when goOutl is empty and when it holds some other object; either is
  // raised as 91.
  const auto* app = dynamic_cast<const OutlookApplicationObject*>(g.goOutl.get());
  if (!app) Raise(91, "ItemGeneral", "Object variable or With block variable not set");
  return app->application;
}

ol::NameSpace OutlookNS(SrvGlobals& g) { return OutlookApp(g).GetNamespace("MAPI"); }

ol::mapi::Folder GetParentRDOFolder(SrvGlobals& g, const ol::Object& poItem) {
  // A MAPI item knows its folder in the right form already. An object-model item gives an
  // object-model folder, which the folder monitor has to convert, so only this path needs a
  // monitor.
  if (IsRDOItem(poItem)) return ol::mapi::Message::From(poItem).Parent();
  const std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, "ItemGeneral.GetParentRDOFolder");
  return fldmon->GetRDOfld(ol::Item::From(poItem).Parent());
}

bool UsesCalendarMetaData(SrvGlobals& g, const ol::Object& poItemOrFld) {
  // Folders are sorted out first, because IsAppointmentItem would ask a MAPI folder for an
  // object-model Class. Item type 1 is Outlook's appointment type.
  const bool calendar = IsFolderObject(poItemOrFld)
                            ? ol::mapi::Folder::From(poItemOrFld).DefaultItemType() == 1
                            : IsAppointmentItem(poItemOrFld);
  // A cloud folder keeps no database: the service's copies of it would clash.
  return calendar && (g.geConnectMode == 0 || g.geConnectMode == 2) && !g.cloudMode;
}

// Works in two parts: it compares entry IDs with the active inspector's item, then puts kxInspect
// on the item unless it is there already.
bool IsOpenInInspector(SrvGlobals& g, const ol::Object& poItem) {
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  std::string entry_id;
  try {
    entry_id = item.EntryID();
  } catch (const Error&) {
    std::string subject;
    try {
      subject = item.Subject();
    } catch (const Error&) {
    }
    Log(g, "ItemGeneral.IsOpenInInspector: entryId for " + subject +
               " could not be read. Item could have been deleted");
    Raise(950, "ItemGeneral.IsOpenInInspector", "The item's entry ID cannot be read");
  }

  // Tells the log how far the test got: 1 before a match, 2 from the match on, 3 after the Drafts
  // check.
  int16_t step = 1;
  bool open = false;
  bool failed = false;
  try {
    const ol::Inspector inspector = OutlookApp(g).ActiveInspector();
    if (!inspector.IsNothing()) {
      const ol::Item current = inspector.CurrentItem();
      if (!current.IsNothing() && current.EntryID() == entry_id) {
        open = true;
        step = 2;
        // Read for the log only, but within the same try: a failure here leaves open true and sets
        // failed as well.
        if (item.Parent().Name() == g.goDraftsFld.Name())
          Log(g,
              "ItemGeneral.IsOpenInInspector: new email or post in fld Drafts still open in "
              "inspector");
        step = 3;
      }
    }
  } catch (const Error& e) {
    failed = true;
    Log(g, "ItemGeneral.IsOpenInInspector: error#(NS): " + Num(e.Number()) + " " + e.Description() +
               " line#: " + Num(step));
  }
  // After a failure it is not known whether the item is open, so it still goes on to be marked;
  // only a certain "no" leaves here.
  if (!open && !failed) return false;

  const std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  try {
    if (!fldmon) Raise(91, "ItemGeneral.IsOpenInInspector");
    // A mark already set is not written again, which spares the item another change.
    if (fldmon->GetNamedProp(item, "kxInspect", 2).ToBool()) return open;
  } catch (const Error& e) {
    Log(g, "ItemGeneral.IsOpenInInspector: error#(NS): " + Num(e.Number()) +
               " while trying to read kxInspect: " + e.Description());
    return false;
  }

  ol::Item ol_item;
  try {
    // A MAPI item is fetched again through the object model by its entry ID, so the mark is
    // written by way of Outlook's own item.
    ol_item = IsRDOItem(poItem) ? OutlookNS(g).GetItemFromID(entry_id) : ol::Item::From(poItem);
  } catch (const Error& e) {
    Log(g, "ItemGeneral.IsOpenInInspector: error#(NS): " + Num(e.Number()) +
               " while trying to get olitem: " + e.Description());
    return false;
  }
  if (ol_item.IsNothing()) {
    Log(g, "ItemGeneral.IsOpenInInspector: oOlitem is noting: kxInspect could not be set");
    return false;
  }
  // A mark that cannot be written does not alter the answer.
  try {
    fldmon->SetNamedProp(ol::mapi::Message::From(ol_item), "kxInspect", Variant(true), 2);
  } catch (const Error&) {
  }
  return open;
}

// ---------------------------------------------------------------------------
// Categories

bool ProcessCategoryChanges(SrvGlobals& g, std::string& psData, std::string& psCatsLastSent,
                            const std::string& psCats, bool pbCompact) {
  // With "A; B" last sent and "B, C" now, the compact form appends "@DEL@A#$C#$"; the long form
  // appends one line for "@DEL@A" and one for "C". B stands in both lists and is not written. The
  // caller's psCatsLastSent is changed too: its commas become semicolons.
  try {
    psCatsLastSent = Commas(psCatsLastSent);
    const std::vector<std::string> current = CatEntries(Commas(psCats));
    const std::vector<std::string> last = CatEntries(psCatsLastSent);
    bool changed = false;
    for (const std::string& entry : last) {
      const std::string name = Trim(entry);
      // The marker categories are never reported as deleted, whatever the settings say.
      if (name.empty() || IsMarker(name) || HasTrimmed(current, name)) continue;
      if (pbCompact)
        psData += "@DEL@" + MakeSafe(name, SafeFor::kCompactCategory) + "#$";
      else
        psData += "\r\nCategories #$# @DEL@" + MakeSafe(name, SafeFor::kKeyLine);
      Log(g, "ItemGeneral.ProcessCategoryChanges: category deleted: " + name);
      changed = true;
    }
    for (const std::string& entry : current) {
      const std::string name = Trim(entry);
      // A marker on the item is held back only while UseTovimerCats is on; otherwise it travels as
      // an ordinary category.
      if (name.empty() || (g.settings.UseTovimerCats && IsMarker(name)) || HasTrimmed(last, name))
        continue;
      if (pbCompact)
        psData += MakeSafe(name, SafeFor::kCompactCategory) + "#$";
      else
        psData += "\r\nCategories #$# " + MakeSafe(name, SafeFor::kKeyLine);
      Log(g, "ItemGeneral.ProcessCategoryChanges: new category added: " + name);
      changed = true;
    }
    return changed;
  } catch (const Error& e) {
    Log(g, "ItemGeneral.ProcessCategoryChanges: error# occured: " + Num(e.Number()) + " " +
               e.Description());
    Raise(e.Number(), "ItemGeneral.ProcessCategoryChanges", e.Description());
  }
}

void SaveCategories(SrvGlobals& g, const std::string& psCats, const std::string& psCatsLastSent,
                    std::string& psData, bool pbFullData, bool pbCatsChanged, bool pbSharedItem) {
  try {
    bool appended = false;
    // A shared item writes no categories unless sharing them is switched on.
    if (!pbSharedItem || g.settings.ShareCategories) {
      if (pbFullData) {
        const std::string trimmed = Trim(psCats);
        // The trimmed text serves this test only; the line carries the categories as they were
        // given, commas included.
        if (!trimmed.empty() && trimmed != ";") {
          psData += "\r\nCatAll #$# " + MakeSafe(psCats, SafeFor::kKeyLine);
          Log(g, "ItemGeneral.SaveCategories: saving all categories for this item: " + psCats);
        }
      } else if (pbCatsChanged) {
        // A copy, because ProcessCategoryChanges rewrites its argument and the caller's text is
        // const.
        std::string last = psCatsLastSent;
        appended = ProcessCategoryChanges(g, psData, last, psCats, false);
      }
    }
    // Full data counts as a reason by itself, even when no category line was written above.
    if ((pbFullData || appended) && g.outlookYear > 2003) {
      const std::shared_ptr<clsManager> manager = g.goManager;
      if (manager) manager->ProcessMasterCatsChanges();
    }
  } catch (const Error& e) {
    Log(g,
        "ItemGeneral.SaveCategories: error# occured: " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "ItemGeneral.SaveCategories", e.Description());
  }
}

std::string ImportCategoryChange(SrvGlobals& g, const std::string& psCats,
                                 const std::string& psValue) {
  try {
    const std::string value = Trim(psValue);
    std::string cats = Commas(psCats);
    // "@DEL@" is five characters long, so the name starts at index 5: "@DEL@Work" removes "Work".
    if (value.starts_with("@DEL@")) {
      const std::string name = value.substr(5);
      cats = kxRemoveFromList(g, cats, name, ";");
      Log(g, "ItemGeneral.ImportCategoryChange: category " + name +
                 " removed; new categories: " + cats);
      return cats;
    }
    if (cats.empty() || cats == ";" || cats == ";;") {
      Log(g, "ItemGeneral.ImportCategoryChange: first category set: " + value);
      return value;
    }
    // Separators on both sides make the test match whole entries: "Work" is not found in ";
    // Homework;", so it is added and "Homework; Work" results.
    if (("; " + cats + ";").find("; " + value + ";") == std::string::npos) {
      cats += "; " + value;
      Log(g, "ItemGeneral.ImportCategoryChange: category " + value +
                 " added; new categories: " + cats);
    }
    return cats;
  } catch (const Error& e) {
    Log(g, "ItemGeneralessor.ImportCategoryChange: error# occured: " + Num(e.Number()) + " " +
               e.Description());
    Raise(e.Number(), "ItemGeneral.ImportCategoryChange", e.Description());
  }
}

void SetNewOrChangedCat(SrvGlobals& g, const ol::Object& poItem, bool pbIsNew) {
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  const std::string add(pbIsNew ? kNewCat : kChangedCat);
  const std::string other(pbIsNew ? kChangedCat : kNewCat);
  std::string cats = Commas(item.Categories());
  // One character or none holds no category, so the marker becomes the whole text and no stray
  // separator is left in front.
  if (os::text::Len16(cats) < 2)
    cats = add;
  else if (cats.find(add) == std::string::npos)
    cats += "; " + add;
  // Done even when the wanted marker was there before, so an item carrying both loses the other
  // one.
  if (cats.find(other) != std::string::npos) cats = kxRemoveFromList(g, cats, other, ";");
  item.Categories(cats);
}

std::string StripNewOrChangedCats(SrvGlobals& g, std::string& psCats) {
  // Changes the caller's text as well as returning it, commas included, even when no marker is
  // found.
  psCats = Commas(psCats);
  for (std::string_view marker : {kNewCat, kChangedCat})
    if (psCats.find(marker) != std::string::npos) psCats = kxRemoveFromList(g, psCats, marker, ";");
  return psCats;
}

std::string RemoveTovimerCats(SrvGlobals& g, std::string& psCats, bool& pbChanged) {
  try {
    for (std::string_view marker : {kNewCat, kChangedCat}) {
      if (psCats.find(marker) == std::string::npos) continue;
      // Compared after the commas are replaced, so that a mere change of separator does not set
      // pbChanged. pbChanged is never cleared here; the caller starts it at false.
      const std::string before = Commas(psCats);
      psCats = kxRemoveFromList(g, before, marker, ";");
      if (psCats != before) pbChanged = true;
    }
    return psCats;
  } catch (const Error& e) {
    // 0x8004010A is MAPI's code for a deleted object. It does not fit a positive int32_t, hence
    // the cast to the negative number that Error carries.
    if (e.Number() == 266 || e.Number() == static_cast<int32_t>(0x8004010A))
      Log(g, "ItemGeneral.RemoveTovimerCats: error 266 ignored: item has been deleted.");
    else
      HandleError(g, "ItemGeneral.RemoveTovimerCats");
    // Empty here means failure, not an item without categories; psCats still holds the text
    // reached so far.
    return {};
  }
}

// ---------------------------------------------------------------------------
// Sharing marks

void AddIDToSharedWith(SrvGlobals& g, const ol::Object& poItem, const std::string& psCompID) {
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  const std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, "ItemGeneral.AddCompToSharedWith");
  std::string shared = fldmon->GetNamedProp(item, "kxSharedWith", 0).ToString();
  // Entries end in ";", also the last: "A;B;" with C added becomes "A;B;C;". An ID already there
  // is not added twice.
  if (!HasTrimmed(SplitAll(shared, ";"), psCompID)) {
    shared += psCompID + ";";
    fldmon->SetNamedProp(item, "kxSharedWith", Variant(shared), 0);
  }
  // Saves in both cases, so other unsaved changes to the item are stored along with the mark.
  item.Save();
}

void RemoveIDFromSharedWith(SrvGlobals& g, const ol::Object& poItem, const std::string& psCompID) {
  try {
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    const std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
    if (!fldmon) Raise(91, "ItemGeneral.RemoveCompFromSharedWith");
    // Entry by entry, so that one ID inside another is left alone.
    std::string kept;
    // The final ";" yields an empty entry, which is dropped; taking A from "A;B;" leaves "B;".
    // Taking the last ID leaves an empty text, not a missing property.
    for (const std::string& id :
         SplitAll(fldmon->GetNamedProp(item, "kxSharedWith", 0).ToString(), ";"))
      if (!id.empty() && id != psCompID) kept += id + ";";
    fldmon->SetNamedProp(item, "kxSharedWith", Variant(kept), 0);
    item.Save();
  } catch (const Error&) {
    HandleError(g, "ItemGeneral.RemoveCompFromSharedWith");
  }
}

void AddNameToCats(SrvGlobals& g, const ol::Object& poItem, const std::string& psFriendlyName) {
  try {
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    std::string cats = Commas(item.Categories());
    if ((cats + ";").find(psFriendlyName + ";") != std::string::npos) return;
    cats = os::text::Len16(cats) > 1 ? cats + "; " + psFriendlyName : psFriendlyName;
    // Set on the item but not saved, unlike the ID marks; the caller saves.
    item.Categories(cats);
    Log(g, "ItemGeneral.AddSharedCompToCats: share cat added; new cats: " + item.Categories());
  } catch (const Error&) {
    HandleError(g, "ItemGeneral.AddSharedCompToCats");
  }
}

void RemoveNameFromCats(SrvGlobals& g, const ol::Object& poItem,
                        const std::string& psFriendlyName) {
  try {
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    const std::string cats = Commas(item.Categories());
    // Without the name the item is not touched, so it does not become changed for nothing. The
    // removal, too, is left unsaved.
    if (cats.find(psFriendlyName) != std::string::npos)
      item.Categories(kxRemoveFromList(g, cats, psFriendlyName, ";"));
  } catch (const Error&) {
    HandleError(g, "ItemGeneral.RemoveSharedCompFromCats");
  }
}

// ---------------------------------------------------------------------------
// User-defined fields

void AddUDFData(SrvGlobals& g, const ol::Object& poItem, std::shared_ptr<clsUDFs>& poUDFs,
                bool pbFull, std::string& psData) {
  // An item without user fields leaves before poUDFs is looked at, so a null one is accepted here
  // even for changed fields only.
  if (ol::mapi::Message::From(poItem).UserProperties().Count() == 0) return;
  // Replaces whatever clsUDFs the caller had, and the caller keeps the new one. The item and
  // AllFields are set before CreateUDFdata builds the lines.
  if (pbFull) {
    poUDFs = std::make_shared<clsUDFs>(g);
    poUDFs->ObjToMonitor(poItem);
    poUDFs->AllFields = true;
  }
  // For changed fields only, the caller has to bring the clsUDFs that found them; there is nothing
  // here to compare with.
  if (!poUDFs)
    Raise(91, "ItemGeneral.AddUDFData", "Object variable or With block variable not set");
  psData += poUDFs->CreateUDFdata();
}

}  // namespace tov::ItemGeneral
