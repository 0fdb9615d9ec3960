// The console's items and folders: a person makes, changes, lists, moves and
// deletes items of every kind and the folders that hold them, as in the
// groupware program's own windows. Arguments are words; "..." groups words
// and keeps backslashes; name=value sets a field; a word that begins with
// \\ is a folder path.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Catalogue.h"
#include "platform/ol/HostConsole.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/Props.h"
#include "platform/ol/Recurrence.h"

namespace tov::ol {
namespace {

// Carries out one typed item or folder command. ItemCommand picks the handler by its word; the
// handler splits the rest with Parse into words, paths and fields, resolves the folder and the
// item, works through the object model and prints the outcome. New and Set pass their fields
// through Apply, which writes plain fields at once and holds the series and occurrence fields back
// until those are in. A typed mistake is thrown as Refused from any depth and printed in
// ItemCommand, while other errors pass through to its caller.
struct Field {
  std::string name;
  std::string value;
};

struct Args {
  std::vector<std::string> words;  // neither a field nor a path
  std::vector<std::string> paths;
  std::vector<Field> fields;
  // Joins with one space, so an unquoted name typed with several spaces between its words comes
  // out with one; a quoted word keeps its own spacing.
  std::string Words() const {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }
};

// A typed mistake: the console says it and changes nothing.
struct Refused {
  // Printed as it stands by ItemCommand, so it has to read as a whole message to the person.
  std::string text;
};

// Splits at blanks outside quotes and sorts each word by its form. For example "Call Ann" Body="a
// b" \\Store\Notes gives the word Call Ann, the field Body with the value a b, and one path. A
// backslash is an ordinary character here and escapes nothing.
Args Parse(const std::string& text) {
  Args args;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    std::string word;
    // An index into word, not into text: the quotes are dropped from word, so the two positions
    // drift apart.
    size_t equals = std::string::npos;
    bool quoted = false, in_quote = false;
    for (; at < text.size() && (in_quote || (text[at] != ' ' && text[at] != '\t')); ++at) {
      const char c = text[at];
      if (c == '"') {
        in_quote = !in_quote;
        // Stays true to the end of the word, after the quote has closed too, while in_quote
        // follows the quote itself.
        quoted = true;
        continue;
      }
      // Just the first = typed before any quote divides name from value. Body=x=y gives the value
      // x=y, and a subject quoted as "a=b" stays a plain word.
      if (c == '=' && !quoted && equals == std::string::npos) equals = word.size();
      word.push_back(c);
    }
    if (in_quote) throw Refused{"a quote is not closed"};
    // The name before = must be letters and digits. A path such as \\Store\a=b fails this because
    // of its backslashes and goes on to the path test; =x has an empty name and stays a word.
    const bool name_ok =
        equals != std::string::npos && equals > 0 &&
        std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (name_ok)
      args.fields.push_back({word.substr(0, equals), word.substr(equals + 1)});
    else if (word.starts_with("\\\\"))
      args.paths.push_back(word);
    else
      args.words.push_back(word);
  }
  return args;
}

// The console's comparison for typed words and names, with case ignored.
bool Is(const std::string& a, std::string_view b) { return os::text::EqualsFolded(a, b); }

// "2024-03-06", "2024-03-06 14:00" (as one word "2024-03-06T14:00" or
// quoted), seconds optional; local time.
std::optional<Date> ParseDate(std::string text) {
  std::replace(text.begin(), text.end(), 'T', ' ');
  // Parts that are not typed keep their 0, so a bare day means its midnight.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The count of parts read tells the form: 3 is a day, 5 adds hour and minute, 6 adds seconds. 4
  // would be an hour without minutes, and 7 means a character follows the seconds; both are
  // refused.
  const int n =
      std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 3 && n != 5 && n != 6) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1601)
    return std::nullopt;
  const Date date = Date::FromParts(y, mo, d, h, mi, s);
  // The range test above lets 30 February through. Reading the day back catches it: a date whose
  // day is no longer the one typed is refused.
  if (date.Day() != d) return std::nullopt;
  return date;
}

// Seconds appear when they are not zero. The day always takes the first ten characters and a blank
// follows, which Times relies on when it cuts the day off an end time.
std::string ConsoleDate(Date d, bool with_time = true) {
  char buf[40];
  if (!with_time)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year(), d.Month(), d.Day());
  else if (d.Second() != 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute(), d.Second());
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute());
  return buf;
}

// An unknown word gives nullopt rather than false, so that ValueFor can refuse it instead of
// storing "no".
std::optional<bool> ParseBool(const std::string& v) {
  for (const char* yes : {"yes", "true", "1", "on"})
    if (Is(v, yes)) return true;
  for (const char* no : {"no", "false", "0", "off"})
    if (Is(v, no)) return false;
  return std::nullopt;
}

std::optional<int32_t> ParseNumber(const std::string& v) {
  // At most ten characters reach stoll, which therefore cannot overflow a long long. 9999999999
  // passes here and is stopped by the range test below.
  if (v.empty() || v.size() > 10) return std::nullopt;
  size_t i = v[0] == '-' ? 1 : 0;
  // A lone minus sign has no digits; stoll would throw on it.
  if (i == v.size()) return std::nullopt;
  for (; i < v.size(); ++i)
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
  const long long n = std::stoll(v);
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

// The kinds a person makes: the type number Items.Add takes, the default
// folder that holds them, and the word typed.
struct KindWord {
  const char* word;
  int32_t type;
  int32_t default_folder;
  uint32_t kind;
};
// Mail and post share folder 6, contact and list share folder 10. A kind missing here, such as a
// meeting, can be listed but not made with new.
constexpr KindWord kKinds[] = {
    {"mail", 0, 6, kind::kMail},        {"appointment", 1, 9, kind::kAppointment},
    {"contact", 2, 10, kind::kContact}, {"task", 3, 13, kind::kTask},
    {"journal", 4, 11, kind::kJournal}, {"note", 5, 12, kind::kNote},
    {"post", 6, 6, kind::kPost},        {"list", 7, 10, kind::kDistList},
};

// The pointer goes into the constant table and stays valid; null means the word names no kind a
// person makes.
const KindWord* KindByWord(const std::string& word) {
  for (const KindWord& k : kKinds)
    if (Is(word, k.word)) return &k;
  return nullptr;
}

// Also names kinds that new does not make. The answer is never empty, which SetField needs when it
// looks at the first letter.
const char* WordOfKind(uint32_t kind) {
  for (const KindWord& k : kKinds)
    if (k.kind == kind) return k.word;
  if (kind == kind::kMeeting) return "meeting";
  if (kind == kind::kReport) return "report";
  return "item";
}

// The kind is worked out from the message class on each call. Owned refuses a typed MessageClass,
// so set cannot turn an item into another kind.
uint32_t KindOf(const Item& item) { return ClassOf(item.MessageClass()).kind; }

// The folder's default item type that holds this kind (posts in mail folders,
// lists in contacts folders).
int32_t FolderTypeOf(const KindWord& k) {
  // New compares this with the shown folder's type. A post has type 6, which becomes 0, so "new
  // post" stays in a shown mail folder; a list, 7, becomes 2 and stays in a contacts folder.
  if (k.type == 6) return 0;
  if (k.type == 7) return 2;
  return k.type;
}

// The names are kept in lower case without spaces, because ValueFor folds the typed text and
// strips its spaces before looking here. TaskStateName reads the same table backwards.
const std::map<std::string, int32_t, std::less<>>& TaskStates() {
  static const std::map<std::string, int32_t, std::less<>> states = {
      {"notstarted", 0}, {"inprogress", 1}, {"complete", 2}, {"waiting", 3}, {"deferred", 4}};
  return states;
}

// A number outside the table is shown as digits.
std::string TaskStateName(int32_t v) {
  for (const auto& [name, n] : TaskStates())
    if (n == v) return name;
  return std::to_string(v);
}

// Weekdays as the pattern's mask: Sunday 1 ... Saturday 64.
constexpr const char* kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

int32_t ParseDays(const std::string& text) {
  int32_t mask = 0;
  for (std::string day : SplitAll(text, ",")) {
    // Three letters decide, case ignored, so Monday, mon and MON are one day.
    day = os::text::Fold(Trim(day)).substr(0, 3);
    int32_t bit = 0;
    for (int i = 0; i < 7; ++i)
      if (day == kDayNames[i]) bit = 1 << i;
    if (!bit) throw Refused{"no weekday " + text + " (mon,tue,...)"};
    mask |= bit;
  }
  return mask;
}

// The reverse of ParseDays: 10 gives "mon,wed", always from Sunday on, whatever order was typed. A
// mask of 0 gives an empty text.
std::string DaysText(int32_t mask) {
  std::string out;
  for (int i = 0; i < 7; ++i)
    if (mask & (1 << i)) out += (out.empty() ? "" : ",") + std::string(kDayNames[i]);
  return out;
}

// The Tovimer ID the engine gave the item; empty before it did.
std::string TovimerId(const Item& item) {
  LiveObject& live = *item.live();
  ProfileStore& ps = live.store();
  const uint16_t id =
      ps.NamedId(live.store_index("console"), NamedKey::ByName(kProgramSet, "kxSCid"), false);
  if (id == 0) return {};
  // A property tag holds the id in its upper 16 bits and the type in the lower 16. The id is
  // widened first, since a 16-bit value would be promoted to a signed int and an id from 0x8000 up
  // would reach its sign bit.
  const auto v = live.Read(static_cast<uint32_t>(id) << 16 | pt::kString8, "console");
  return v ? v->value.ToString() : std::string();
}

// A contact without a subject goes by the first of these fields that has text. Find compares with
// this result, so such a contact can be named just as list shows it.
std::string NameOf(const Item& item) {
  std::string name = item.Subject();
  const uint32_t kind = KindOf(item);
  if (name.empty() && kind == kind::kContact)
    for (const char* field : {"FullName", "FileAs", "CompanyName", "Email1Address"})
      if (name.empty()) name = item.Get(field).ToString();
  return name;
}

// A field's value as typed, in the member's type.
Variant ValueFor(const Member& m, const std::string& name, const std::string& text, uint32_t kind) {
  // A task's status may be typed as a word: "In Progress" folds to inprogress and becomes 1. Text
  // that is no known word goes on to the test for the member's own type.
  if (kind == kind::kTask && Is(name, "Status")) {
    std::string folded = os::text::Fold(text);
    std::erase(folded, ' ');
    const auto state = TaskStates().find(folded);
    if (state != TaskStates().end()) return state->second;
  }
  switch (TypeOf(m)) {
    case pt::kBoolean:
      if (const auto b = ParseBool(text)) return *b;
      throw Refused{name + " takes yes or no"};
    case pt::kShort:
    case pt::kLong:
      if (const auto n = ParseNumber(text)) return *n;
      throw Refused{name + " takes a number"};
    case pt::kSysTime:
    case pt::kAppTime:
      // An empty value or "none" clears the date, as in DueDate=none.
      if (text.empty() || Is(text, "none")) return Date::NoDate();
      if (const auto d = ParseDate(text)) return *d;
      throw Refused{name + " takes a date as 2024-03-06 or 2024-03-06T14:00"};
    case pt::kDouble:
    case pt::kCurrency: {
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so the end must be reached: 12x leaves
      // the x over and is refused.
      if (!text.empty() && end == text.c_str() + text.size()) return d;
      throw Refused{name + " takes a number"};
    }
    default:
      return text;
  }
}

// Serves to compare as well as to show: FieldLines takes two values as equal when their texts here
// are equal.
std::string ValueText(const Variant& v, const Member& m) {
  switch (TypeOf(m)) {
    case pt::kBoolean:
      return v.ToBool() ? "yes" : "no";
    case pt::kSysTime:
    case pt::kAppTime:
      return ConsoleDate(v.ToDate());
    default:
      return v.ToString();
  }
}

// Fields the console sets apart from the catalogue's: the series, the
// occurrence, the list's members and the folder.
bool IsPatternField(const std::string& name) {
  // Apply asks this before it looks in the catalogue, so these five names go to the series even if
  // a member were called the same.
  for (const char* f : {"repeat", "every", "days", "until", "count"})
    if (Is(name, f)) return true;
  return false;
}

// The members a person does not write: the store keeps them.
bool Owned(const Member& m) {
  // SetField refuses these members, and FieldLines leaves them out except for MessageClass.
  return m.read_only || m.computed == Computed::RtfBody || Is(std::string(m.name), "MessageClass");
}

// One contact of the store that a list member names: by name, file-as or
// address, case ignored.
std::optional<Item> ContactNamed(const NameSpace& ns, const MAPIFolder& near,
                                 const std::string& name) {
  std::optional<MAPIFolder> contacts;
  // A store without a default contacts folder is no error here; the search then covers the near
  // folder alone.
  try {
    contacts = ns.GetDefaultFolder(10);
  } catch (const Error&) {
  }
  // The near folder comes first, so its contact wins over one of the same name in the default
  // folder.
  const MAPIFolder* const folders[] = {&near, contacts ? &*contacts : nullptr};
  for (const MAPIFolder* folder : folders) {
    if (!folder) continue;
    const Items items = folder->Items();
    // Items are counted from 1 in this object model. The first contact that matches is taken;
    // unlike Find, a second one is not looked for.
    for (int32_t i = 1; i <= items.Count(); ++i) {
      const Item c = items.Item(i);
      if (KindOf(c) != kind::kContact) continue;
      for (const char* field : {"FullName", "FileAs", "Subject", "Email1Address"})
        if (Is(c.Get(field).ToString(), name)) return c;
    }
  }
  return std::nullopt;
}

}  // namespace

// Items and folders by their path; the active explorer's folder when none.
class HostConsole::ItemsView {
 public:
  ItemsView(HostConsole& console)
      : c_(console), ns_(console.host_.application().GetNamespace("MAPI")) {}

  // Refuses instead of returning nothing, so callers can use the folder without a test of their
  // own.
  MAPIFolder Folder(const std::string& path) const {
    const MAPIFolder f = c_.FolderByPath(path);
    if (f.IsNothing()) throw Refused{"no folder " + path};
    return f;
  }
  // Fails when no explorer is open as well as when the open one shows no folder; either way the
  // person has to type a path.
  MAPIFolder Current() const {
    const Explorer active = c_.host_.application().ActiveExplorer();
    const MAPIFolder f = active.IsNothing() ? MAPIFolder() : active.CurrentFolder();
    if (f.IsNothing()) throw Refused{"no folder shown; give a folder path"};
    return f;
  }
  // A typed path comes before the shown folder.
  MAPIFolder FolderOf(const Args& args, size_t index = 0) const {
    return args.paths.size() > index ? Folder(args.paths[index]) : Current();
  }

  // "#n" the n-th item as list shows it, else by name or Tovimer ID; two
  // items of one name are refused, so that nothing is changed by guess.
  Item Find(const MAPIFolder& folder, const std::string& what) const {
    // Empty when the line held just paths or fields, as in "set Subject=x".
    if (what.empty()) throw Refused{"which item? its subject or name, or #n as list numbers it"};
    const Items items = folder.Items();
    // A lone # is still searched for as a name; with anything after it the text has to be a number
    // within the folder's count.
    if (what.size() > 1 && what[0] == '#') {
      const auto n = ParseNumber(what.substr(1));
      if (!n || *n < 1 || *n > items.Count())
        throw Refused{"no item " + what + " in " + folder.FolderPath()};
      return items.Item(*n);
    }
    // The whole folder is read before deciding, since a second item of the name makes the request
    // ambiguous. Names match with case ignored, the ID must match exactly.
    std::vector<int32_t> found;
    for (int32_t i = 1; i <= items.Count(); ++i) {
      const Item item = items.Item(i);
      if (Is(NameOf(item), what) || TovimerId(item) == what) found.push_back(i);
    }
    if (found.empty()) throw Refused{"no item " + what + " in " + folder.FolderPath()};
    if (found.size() > 1)
      throw Refused{std::to_string(found.size()) + " items are named " + what + " in " +
                    folder.FolderPath() + "; name one by its #number from list"};
    return items.Item(found[0]);
  }

  // The words after the kind become the first Subject field, so a Subject=... typed on the same
  // line is applied later and wins. A typed path decides the folder whatever its item type.
  void New(const std::string& rest) {
    Args args = Parse(rest);
    if (args.words.empty())
      throw Refused{"new what? appointment, task, contact, list, note, journal, post or mail"};
    const KindWord* k = KindByWord(args.words[0]);
    if (!k) throw Refused{"no kind " + args.words[0]};
    args.words.erase(args.words.begin());
    MAPIFolder folder;
    if (!args.paths.empty()) {
      folder = Folder(args.paths[0]);
    } else {
      // The shown folder when it holds this kind, else the kind's own folder.
      const Explorer active = c_.host_.application().ActiveExplorer();
      // The shown folder may be nothing; the test for that has to stand before the one that asks
      // for its item type.
      folder = active.IsNothing() ? MAPIFolder() : active.CurrentFolder();
      if (folder.IsNothing() || folder.DefaultItemType() != FolderTypeOf(*k))
        folder = ns_.GetDefaultFolder(k->default_folder);
    }
    // The remaining words are the subject, as "new note Call Ann" types it.
    if (!args.words.empty()) args.fields.insert(args.fields.begin(), {"Subject", args.Words()});
    // The item exists from here on, though unsaved, so each failure below has to go through the
    // catch.
    const Item item = folder.Items().Add(Variant(k->type));
    try {
      Apply(item, folder, args.fields, true);
      item.Save();
    } catch (...) {
      // A field may be refused after others were already written. Discarding drops the half-filled
      // item, and the rethrow lets ItemCommand print the reason.
      item.live()->Discard();
      throw;
    }
    c_.Print("made " + std::string(k->word) + " " + NameOf(item) + " in " + folder.FolderPath());
  }

  void Set(const std::string& rest) {
    const Args args = Parse(rest);
    if (args.fields.empty()) throw Refused{"set what? name=value"};
    const MAPIFolder folder = FolderOf(args);
    // The plain words name the item and the fields change it, as in: set "Call Ann" Subject="Call
    // Bob".
    const Item item = Find(folder, args.Words());
    try {
      Apply(item, folder, args.fields, false);
      item.Save();
    } catch (...) {
      // With "Subject=a Nosuch=b" the subject is already written when the second name is refused;
      // discarding keeps that change from staying in the unsaved item.
      item.live()->Discard();
      throw;
    }
    c_.Print("changed " + NameOf(item));
  }

  void Delete(const std::string& rest) {
    const Args args = Parse(rest);
    const MAPIFolder folder = FolderOf(args);
    const Item item = Find(folder, args.Words());
    // Read now, because the item is gone when the message is printed.
    const std::string name = NameOf(item);
    // With a field on the line, single days of the series are deleted and the item itself stays.
    // Each occurrence= is saved and reported on its own.
    for (const Field& f : args.fields) {
      if (!Is(f.name, "occurrence")) throw Refused{"delete takes occurrence=<date> only"};
      Occurrence(item, f.value, {}, true);
      item.Save();
      c_.Print("deleted the occurrence " + f.value + " of " + name);
    }
    if (!args.fields.empty()) return;
    item.Delete();
    c_.Print("deleted " + name + " from " + folder.FolderPath());
  }

  void MoveOrCopy(const std::string& rest, bool copy) {
    const Args args = Parse(rest);
    if (args.paths.empty()) throw Refused{"to which folder? give its path"};
    // The last path is the target. With two paths the first is the source; with one the item is
    // looked for in the shown folder.
    const MAPIFolder target = Folder(args.paths.back());
    const MAPIFolder folder = args.paths.size() > 1 ? Folder(args.paths[0]) : Current();
    const Item item = Find(folder, args.Words());
    const std::string name = NameOf(item);
    if (copy) {
      // The copy is what moves, so the original stays where it is.
      item.Copy().Move(target);
    } else {
      item.Move(target);
    }
    c_.Print((copy ? "copied " : "moved ") + name + " to " + target.FolderPath());
  }

  void List(const std::string& rest) {
    // The rest of the line is one path and does not go through Parse, so a path with spaces needs
    // no quotes here.
    const MAPIFolder folder = rest.empty() ? Current() : Folder(Trim(rest));
    const Items items = folder.Items();
    std::string out = folder.FolderPath() + ": " + std::to_string(items.Count()) +
                      (items.Count() == 1 ? " item" : " items");
    // These numbers are the ones Find takes after #. They are positions, not identities: adding,
    // moving or deleting items can shift them.
    for (int32_t i = 1; i <= items.Count(); ++i) {
      const Item item = items.Item(i);
      const std::string id = TovimerId(item);
      out += "\n  #" + std::to_string(i) + " " + WordOfKind(KindOf(item)) + " " + NameOf(item);
      const std::string times = Times(item);
      if (!times.empty()) out += "  " + times;
      out += "  id " + (id.empty() ? std::string("-") : id);
    }
    c_.Print(out);
  }

  void Fields(const std::string& rest) {
    const Args args = Parse(rest);
    const MAPIFolder folder = FolderOf(args);
    const Item item = Find(folder, args.Words());
    const uint32_t kind = KindOf(item);
    std::string out =
        std::string(WordOfKind(kind)) + " " + NameOf(item) + " in " + folder.FolderPath();
    const std::string id = TovimerId(item);
    out += "\n  Tovimer ID: " + (id.empty() ? std::string("-") : id);
    // Without a series to compare with, each value is measured against its default alone.
    out += FieldLines(item, kind, nullptr);
    const ItemParts parts = ReadParts(*item.live(), "console");
    // Asked of the stored parts first, because GetRecurrencePattern is also how Pattern starts a
    // series on an item that has none; listing must not do that.
    if (parts.recurrence) {
      out += "\n  Recurrence: " + PatternText(*parts.recurrence);
      const RecurrencePattern pattern = item.GetRecurrencePattern();
      const Exceptions exceptions = pattern.Exceptions();
      for (int32_t i = 1; i <= exceptions.Count(); ++i) {
        const Exception e = exceptions.Item(i);
        out += "\n  Occurrence " + ConsoleDate(e.OriginalDate()) + ": ";
        // A deleted day has no item to read fields from.
        if (e.Deleted()) {
          out += "deleted";
          continue;
        }
        // Compared with the series, so just the fields that differ on that day are listed.
        std::string changed = FieldLines(e.AppointmentItem(), kind, &item);
        // FieldLines starts each field on a new line; turning the breaks into semicolons keeps one
        // occurrence on one line. Breaks inside a value are already written out there, so none of
        // them is mistaken for a separator.
        std::replace(changed.begin(), changed.end(), '\n', ';');
        out += "changed" + changed;
      }
    }
    if (kind == kind::kDistList) {
      const ListMembers members = mapi::Message::From(item).Members();
      for (int32_t i = 1; i <= members.Count(); ++i) {
        const ListMember m = members.Item(i);
        out += "\n  Member: " + m.Name() + " <" + m.Address() + "> " + m.AddressType();
      }
    }
    const Links links = item.Links();
    for (int32_t i = 1; i <= links.Count(); ++i) out += "\n  Link: " + links.Item(i).Name();
    const Attachments attachments = item.Attachments();
    for (int32_t i = 1; i <= attachments.Count(); ++i)
      out += "\n  Attachment: " + attachments.Item(i).DisplayName() + " (" +
             std::to_string(attachments.Item(i).Size()) + " bytes)";
    const UserProperties props = item.UserProperties();
    for (int32_t i = 1; i <= props.Count(); ++i)
      out += "\n  User field " + props.Item(Variant(i)).Name() + ": " +
             props.Item(Variant(i)).Value().ToString();
    c_.Print(out);
  }

  // Folders.
  void MakeFolder(const std::string& rest) {
    const Args args = Parse(rest);
    // The second word is the type, so a folder name with a space must be quoted here, unlike in
    // rename.
    if (args.paths.size() != 1 || args.words.empty() || args.words.size() > 2)
      throw Refused{"mkdir <parent path> <name> [mail|calendar|contacts|journal|notes|tasks]"};
    // Left empty when no type is typed; Add then gets no folder type.
    Variant type;
    if (args.words.size() == 2) {
      // These are default folder numbers, as in the third column of kKinds, not item types: tasks
      // is 13 here, while a task item is 3.
      static const std::pair<const char*, int32_t> kTypes[] = {
          {"calendar", 9}, {"contacts", 10}, {"journal", 11}, {"notes", 12}, {"tasks", 13}};
      bool known = Is(args.words[1], "mail");
      if (known) type = Variant(6);
      for (const auto& [word, number] : kTypes)
        if (Is(args.words[1], word)) type = Variant(number), known = true;
      if (!known) throw Refused{"no folder type " + args.words[1]};
    }
    const mapi::Folder parent = mapi::Folder::From(Folder(args.paths[0]));
    // A mail folder is made as the parent's kind would be unless asked.
    if (type.IsNumeric() && type.ToInt32() == 6) {
      // The type is dropped and the parent has to hold mail itself, item type 0. Asking for mail
      // under a calendar, type 1, is therefore refused rather than answered with another calendar.
      type = Variant();
      if (parent.DefaultItemType() != 0) throw Refused{"a mail folder goes under a mail folder"};
    }
    const mapi::Folder made = parent.Folders().Add(args.words[0], type);
    c_.Print("made " + made.FolderPath());
  }

  void RenameFolder(const std::string& rest) {
    const Args args = Parse(rest);
    if (args.paths.size() != 1 || args.words.empty())
      throw Refused{"rename <folder path> <new name>"};
    const mapi::Folder folder = mapi::Folder::From(Folder(args.paths[0]));
    // The remaining words are joined, so a new name with spaces needs no quotes.
    folder.Name(args.Words());
    c_.Print("renamed to " + folder.FolderPath());
  }

  void RemoveFolder(const std::string& rest) {
    const Args args = Parse(rest);
    // Leftover words are refused because they often mean a path without quotes: \\Store\Old Mail
    // parses as the path \\Store\Old and the word Mail, and would otherwise delete a different
    // folder.
    if (args.paths.size() != 1 || !args.words.empty()) throw Refused{"rmdir <folder path>"};
    const mapi::Folder folder = mapi::Folder::From(Folder(args.paths[0]));
    // Read before the deletion, after which the folder can no longer be asked.
    const std::string path = folder.FolderPath();
    folder.Delete();
    c_.Print("deleted " + path);
  }

  void MoveFolder(const std::string& rest) {
    const Args args = Parse(rest);
    // The same guard as in RemoveFolder: a stray word may be the rest of an unquoted path.
    if (args.paths.size() != 2 || !args.words.empty())
      throw Refused{"mvdir <folder path> <new parent path>"};
    const mapi::Folder folder = mapi::Folder::From(Folder(args.paths[0]));
    const MAPIFolder parent = Folder(args.paths[1]);
    const std::string name = folder.Name();
    folder.MoveTo(parent);
    c_.Print("moved " + name + " to " + parent.FolderPath());
  }

 private:
  // The fields in order: the catalogue's, then the series', then the
  // occurrence's and the members. A new item takes its pattern after its
  // times.
  void Apply(const Item& item, const MAPIFolder& folder, const std::vector<Field>& fields,
             bool made) {
    const uint32_t kind = KindOf(item);
    // Held back while the plain fields are written, wherever on the line they were typed.
    std::vector<Field> pattern, occurrence_fields;
    std::optional<std::string> occurrence;
    for (const Field& f : fields) {
      // Once occurrence= is met, what follows belongs to that day. "Subject=A
      // occurrence=2024-03-12 Subject=B" names the series A and that one day B.
      if (occurrence) {
        occurrence_fields.push_back(f);
      } else if (Is(f.name, "occurrence")) {
        // A new item is not saved yet, and Occurrence works on a series that is.
        if (made) throw Refused{"an occurrence is changed once the series is made"};
        occurrence = f.value;
      } else if (IsPatternField(f.name)) {
        if (kind != kind::kAppointment && kind != kind::kTask)
          throw Refused{f.name + " is for appointments and tasks"};
        pattern.push_back(f);
      } else if (Is(f.name, "member") || Is(f.name, "unmember")) {
        if (kind != kind::kDistList) throw Refused{f.name + " is for lists"};
        Members(item, folder, f);
      } else {
        SetField(item, kind, f);
      }
    }
    // The series goes before the occurrence, since Occurrence reads the pattern back from the item
    // and checks the day against it.
    if (!pattern.empty()) Pattern(item, pattern);
    if (occurrence) Occurrence(item, *occurrence, occurrence_fields, false);
  }

  static void SetField(const Item& item, uint32_t kind, const Field& f) {
    const Member* m = FindMember(f.name, kind);
    const std::string word = WordOfKind(kind);
    // Picks the article for the message: "an appointment", "a task".
    const bool vowel = std::string("aeiou").find(word[0]) != std::string::npos;
    if (!m) throw Refused{(vowel ? "an " : "a ") + word + " has no field " + f.name};
    if (Owned(*m)) throw Refused{f.name + " is kept by the store"};
    // Written under the catalogue's spelling of the name, not the one typed.
    item.Set(m->name, ValueFor(*m, f.name, f.value, kind));
  }

  static void Pattern(const Item& item, const std::vector<Field>& fields) {
    const RecurrencePattern p = item.GetRecurrencePattern();
    // The fields take effect in the order typed, so later ones see what earlier ones set.
    for (const Field& f : fields) {
      if (Is(f.name, "repeat")) {
        if (Is(f.value, "none")) {
          // Ends the series and stops here; series fields typed after repeat=none are not looked
          // at.
          detail::ClearPattern(*item.live(), "console");
          return;
        }
        if (Is(f.value, "daily")) {
          p.RecurrenceType(0);
          // Clears weekdays left from a weekly pattern, which have no place in a daily one.
          p.DayOfWeekMask(0);
        } else if (Is(f.value, "weekly")) {
          p.RecurrenceType(1);
        } else {
          throw Refused{"repeat takes daily, weekly or none"};
        }
      } else if (Is(f.name, "every")) {
        const auto n = ParseNumber(f.value);
        if (!n || *n < 1 || *n > 999) throw Refused{"every takes a number from 1"};
        p.Interval(*n);
      } else if (Is(f.name, "days")) {
        // Looks at the type as it is now: for a series not yet weekly, repeat=weekly has to stand
        // before days= on the line.
        if (p.RecurrenceType() != 1) throw Refused{"days are for a weekly series"};
        p.DayOfWeekMask(ParseDays(f.value));
      } else if (Is(f.name, "until")) {
        const auto d = ParseDate(f.value);
        if (!d) throw Refused{"until takes a date as 2024-05-01"};
        // A time typed with the date is dropped; the end is a day.
        p.PatternEndDate(d->DatePart());
      } else if (Is(f.name, "count")) {
        const auto n = ParseNumber(f.value);
        if (!n || *n < 1 || *n > 999) throw Refused{"count takes a number from 1"};
        p.Occurrences(*n);
      }
    }
  }

  // One occurrence of a saved series, by its day: changed by the fields, or
  // deleted.
  static void Occurrence(const Item& item, const std::string& day, const std::vector<Field>& fields,
                         bool deleted) {
    LiveObject& live = *item.live();
    ItemParts parts = ReadParts(live, "console");
    if (!parts.recurrence) throw Refused{NameOf(item) + " is no series"};
    const auto date = ParseDate(day);
    if (!date) throw Refused{"occurrence takes the day as 2024-03-12"};
    bool on_pattern = false;
    // Asks to go on just while the walk is before the wanted day, so a series with no end is not
    // followed past it.
    recurrence::Walk(*parts.recurrence, [&](Date d) {
      if (d == date->DatePart()) on_pattern = true;
      return d < date->DatePart();
    });
    const uint32_t kind = KindOf(item);
    // A task keeps its start under another name than an appointment.
    const Date start = item.Get(kind == kind::kTask ? "StartDate" : "Start").ToDate();
    // An occurrence is known by its day together with the series' time of day: for a series at
    // 09:00, 2024-03-12 becomes 2024-03-12 09:00, whatever time was typed. Exceptions are matched
    // on this value, so it has to be built the same way each time.
    const Date original(date->DatePart().Serial() + start.TimeOfDay());
    // A day that already has an exception is accepted even if the walk did not meet it.
    const bool known =
        std::any_of(parts.exceptions.begin(), parts.exceptions.end(),
                    [&](const ExceptionRow& e) { return e.original_date == original; });
    if (!on_pattern && !known) throw Refused{"the series has no occurrence on " + day};
    ExceptionRow row{original, deleted, {}};
    if (!deleted) {
      if (fields.empty()) throw Refused{"change the occurrence how? name=value"};
      // The occurrence starts as the series on its day (or as changed
      // before), then takes the fields.
      auto occ = std::make_shared<LiveObject>(live.store_ptr(), RecordKind::Item, int64_t{0},
                                              live.store_index("console"));
      // Fills a separate object from the series' properties, leaving out the internal ones. The
      // fields are tried on this copy, so a refusal below leaves the series as it was.
      for (const auto& [id, value] : live.Bag("console"))
        if (!IsInternalProp(id)) occ->Write(id, value, "console");
      const Item o = Item::FromLive(occ);
      // Both times are read before either is set, since the length comes from the pair. A series
      // from 09:00 to 09:30 gives 09:00 to 09:30 on the chosen day; a typed Start or End is
      // applied after that and wins.
      const Date o_start = o.Get("Start").ToDate();
      const Date o_end = o.Get("End").ToDate();
      o.Set("Start", original);
      o.Set("End", Date(original.Serial() + (o_end.Serial() - o_start.Serial())));
      for (const Field& f : fields) {
        // Also catches a second occurrence= on the line, which Apply passes on as a field of the
        // first.
        if (IsPatternField(f.name) || Is(f.name, "occurrence"))
          throw Refused{f.name + " is the series', not one occurrence's"};
        SetField(o, kind, f);
      }
      // The row keeps these lines, not the object; the copy ends with this block and is not saved.
      row.lines = detail::OccurrenceLines(*occ, "console");
    }
    // The new row replaces an earlier one for the same occurrence, so a day has one exception at
    // most.
    std::erase_if(parts.exceptions,
                  [&](const ExceptionRow& e) { return e.original_date == original; });
    // Finds the place that keeps the rows in order of their original date.
    auto at = parts.exceptions.begin();
    while (at != parts.exceptions.end() && at->original_date < original) ++at;
    parts.exceptions.insert(at, std::move(row));
    // Writes to the live item; Set and Delete save it afterwards.
    WriteParts(live, parts, "console");
  }

  void Members(const Item& item, const MAPIFolder& folder, const Field& f) const {
    const ListMembers members = mapi::Message::From(item).Members();
    // "Name <address>" or an address is a one-off; else a contact's name.
    std::string name = Trim(f.value), address;
    // For "Ann <x>" the bracket is at 4 and the size is 7, so the address is the 7 - 4 - 2 = 1
    // character from 5, x, and the name is Ann. With nothing before the bracket the address serves
    // as the name.
    if (const size_t lt = name.find('<'); lt != std::string::npos && name.back() == '>') {
      address = Trim(name.substr(lt + 1, name.size() - lt - 2));
      name = Trim(name.substr(0, lt));
      if (name.empty()) name = address;
    }
    if (Is(f.name, "unmember")) {
      // Goes from the end and stops after one removal, so of several matches the last is taken
      // out. Without a bracketed address the typed text is tried as name and as address.
      for (int32_t i = members.Count(); i >= 1; --i) {
        const ListMember m = members.Item(i);
        if (Is(m.Name(), name) || Is(m.Address(), address.empty() ? name : address)) {
          members.Remove(i);
          return;
        }
      }
      throw Refused{"no member " + f.value};
    }
    if (address.empty()) {
      // A contact is tried before the text is taken as an address, so an address belonging to a
      // contact adds that contact.
      if (const auto contact = ContactNamed(ns_, folder, name)) {
        members.AddContact(*contact, 0);
        return;
      }
      if (name.find('@') == std::string::npos)
        throw Refused{"no contact " + name + "; give an address as \"Name <name@example.org>\""};
      // A bare address stands for both the name and the address.
      address = name;
    }
    members.AddOneOff(name, address, "SMTP");
  }

  static std::string PatternText(const RecurrenceRow& r) {
    // Types above 3 are shown as yearly. A weekly pattern with interval 2 and mask 10 reads
    // "weekly every 2 on mon,wed from 2024-03-04, 10 times, until 2024-05-01".
    std::string out = r.recurrence_type == 0   ? "daily"
                      : r.recurrence_type == 1 ? "weekly"
                      : r.recurrence_type == 2 ? "monthly"
                      : r.recurrence_type == 3 ? "monthly by weekday"
                                               : "yearly";
    if (r.interval > 1) out += " every " + std::to_string(r.interval);
    // The types whose days are told by weekday; for the others the mask is not shown.
    if (r.recurrence_type == 1 || r.recurrence_type == 3 || r.recurrence_type == 6)
      if (r.day_of_week_mask) out += " on " + DaysText(r.day_of_week_mask);
    if (r.pattern_start_date != Date::NoDate())
      out += " from " + ConsoleDate(r.pattern_start_date, false);
    // Returns before the count and the end date, which say nothing about a series without an end.
    if (r.no_end_date) return out + ", no end";
    if (r.occurrences > 0) out += ", " + std::to_string(r.occurrences) + " times";
    if (r.pattern_end_date != Date::NoDate())
      out += ", until " + ConsoleDate(r.pattern_end_date, false);
    return out;
  }

  // Each field of the kind with a value, one a line; against a series, only
  // what the occurrence changed.
  static std::string FieldLines(const Item& item, uint32_t kind, const Item* series) {
    std::string out;
    for (const Member* m : MembersOf(kind)) {
      // MessageClass is the exception among the members a person cannot write: it is shown because
      // it tells the kind.
      if (Owned(*m) && !Is(std::string(m->name), "MessageClass")) continue;
      Variant v;
      // A member that cannot be read is left out, and the rest are still listed.
      try {
        v = item.Get(m->name);
      } catch (const Error&) {
        continue;
      }
      if (series) {
        Variant was;
        try {
          was = series->Get(m->name);
        } catch (const Error&) {
        }
        // Start, End and ReminderTime go with the day, so they would differ from the series on
        // each occurrence and are not listed as changes.
        if (ValueText(was, *m) == ValueText(v, *m) || Is(std::string(m->name), "Start") ||
            Is(std::string(m->name), "End") || Is(std::string(m->name), "ReminderTime"))
          continue;
      }
      // A default counts as no value, against a series too.
      if (ValueText(v, *m) == ValueText(DefaultOf(*m), *m)) continue;
      std::string text = ValueText(v, *m);
      if (kind == kind::kTask && Is(std::string(m->name), "Status"))
        text = TaskStateName(v.ToInt32());
      // Text lines stay on one line.
      std::string shown;
      // A line feed becomes a backslash and an n, and a carriage return is dropped. Fields relies
      // on this when it turns the remaining breaks into semicolons.
      for (const char ch : text)
        shown += ch == '\n' ? std::string("\\n") : ch == '\r' ? "" : std::string(1, ch);
      out += "\n  " + std::string(m->name) + ": " + shown;
    }
    return out;
  }

  static std::string Times(const Item& item) {
    const uint32_t kind = KindOf(item);
    // An item whose times cannot be read gives an empty text, so one such item does not stop the
    // whole list.
    try {
      if (kind == kind::kAppointment || kind == kind::kMeeting) {
        // Three forms: an all-day item shows its first day, one that ends on its starting day
        // reads 2024-03-06 14:00-15:00, with the end cut after its eleven characters of day and
        // blank, and a longer one shows both in full.
        const Date start = item.Get("Start").ToDate(), end = item.Get("End").ToDate();
        std::string out;
        if (item.Get("AllDayEvent").ToBool())
          out = ConsoleDate(start, false) + " all day";
        else if (start.DatePart() == end.DatePart())
          out = ConsoleDate(start) + "-" + ConsoleDate(end).substr(11);
        else
          out = ConsoleDate(start) + " - " + ConsoleDate(end);
        const ItemParts parts = ReadParts(*item.live(), "console");
        if (parts.recurrence) out += ", " + PatternText(*parts.recurrence);
        return out;
      }
      if (kind == kind::kTask) {
        const Date due = item.Get("DueDate").ToDate();
        return (due == Date::NoDate() ? std::string("no due date")
                                      : "due " + ConsoleDate(due, false)) +
               ", " + TaskStateName(item.Get("Status").ToInt32());
      }
      if (kind == kind::kJournal) {
        const Date start = item.Get("Start").ToDate();
        return start == Date::NoDate() ? std::string() : ConsoleDate(start);
      }
      // Mail or a post without a received time, such as one just made here, goes on to the
      // last-changed line below, as contacts, notes and lists do.
      if (kind == kind::kMail || kind == kind::kPost) {
        const Date received = item.Get("ReceivedTime").ToDate();
        if (received != Date::NoDate()) return "received " + ConsoleDate(received);
      }
      return "changed " + ConsoleDate(item.LastModificationTime());
    } catch (const Error&) {
      return {};
    }
  }

  HostConsole& c_;
  NameSpace ns_;
};

bool HostConsole::ItemCommand(const std::string& command, const std::string& rest) {
  using Run = void (ItemsView::*)(const std::string&);
  // Each handler here takes the rest of the line and nothing else. Move and copy share one handler
  // with a second argument, so they are told apart before the table is searched.
  static const std::pair<const char*, Run> kCommands[] = {
      {"new", &ItemsView::New},
      {"set", &ItemsView::Set},
      {"delete", &ItemsView::Delete},
      {"list", &ItemsView::List},
      {"fields", &ItemsView::Fields},
      {"mkdir", &ItemsView::MakeFolder},
      {"rename", &ItemsView::RenameFolder},
      {"rmdir", &ItemsView::RemoveFolder},
      {"mvdir", &ItemsView::MoveFolder},
  };
  ItemsView view(*this);
  try {
    if (command == "move" || command == "copy") {
      view.MoveOrCopy(rest, command == "copy");
      return true;
    }
    for (const auto& [name, run] : kCommands) {
      if (command != name) continue;
      // A bare list shows the current folder; the other commands of the table need something typed
      // and answer with their usage.
      if (rest.empty() && command != "list") {
        Print(std::string("usage: ") + HelpOf(name));
        return true;
      }
      (view.*run)(rest);
      return true;
    }
  } catch (const Refused& r) {
    Print(r.text);
    return true;
  }
  // The word is none of these commands, and nothing was printed or changed.
  return false;
}

}  // namespace tov::ol
