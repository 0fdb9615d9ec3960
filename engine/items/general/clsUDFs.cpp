/*
 * Detects, sends and applies changes to the user-defined fields of one item. ObjToMonitor must
 * come first, as the other steps work on item_. HasUDFsChanged compares the fields with the mirror
 * by position, collects the differing names in changed_ and renews the mirror; CreateUDFdata then
 * turns those names, or all filled fields, into data lines. On the receiving side ImportUDFchanges
 * applies one line's value at a time, and SaveUDFsInNamedProps renews the mirror so that received
 * values do not count as changes.
 */
#include "engine/items/general/clsUDFs.h"

#include <algorithm>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr char kMirror[] = "kxUserProperties";

std::string UdfNum(int32_t n) { return std::to_string(n); }

// Hands out a shared pointer, so the monitor lives on while the caller uses it even if the global
// one is reset. Without a monitor it raises 91 under the caller's name.
std::shared_ptr<clsFolderMonitor> UdfFolderMonitor(SrvGlobals& g, const std::string& proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

// The values of a user property's type that "@DEL@" resets it to.
void ResetByType(const ol::UserProperty& up) {
  switch (up.Type()) {
    case 1:
    case 14:
      up.Value(Variant(std::string()));
      break;
    case 3:
      up.Value(Variant(int32_t{0}));
      break;
    case 5:
      up.Value(Variant(Date::NoDate()));
      break;
    // A type without a case here keeps its value: a deletion received for a field of type 6
    // changes nothing.
    default:
      break;
  }
}

}  // namespace

void clsUDFs::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsUDFs::ObjToMonitor(const ol::Object& poItem) {
  try {
    if (ItemGeneral::IsRDOItem(poItem)) {
      const ol::mapi::Message m = ol::mapi::Message::From(poItem);
      // The rest of the class works on an object model item, so a MAPI message is opened again by
      // its entry and store IDs.
      item_ = ItemGeneral::OutlookNS(g_).GetItemFromID(m.EntryID(), m.Parent().StoreID());
    } else {
      item_ = ol::Item::From(poItem);
    }
    // The blank entry at index 0 makes the names count from 1. CreateUDFdata starts its search at
    // begin() + 1 and relies on this entry being there.
    changed_.assign(1, std::string());
  } catch (const Error& e) {
    // A failed open leaves no item behind, so that later calls cannot work on the previous one.
    item_ = ol::Item();
    Log("clsUDFs.ObjToMonitor: NotDisplayed error# " + UdfNum(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsUDFs.ObjToMonitor", e.Description());
  }
}

// Serves the comparison in HasUDFsChanged, applied to both sides. "  ABC \r\n" and "Abc" both
// become "abc"; a break inside a value goes too, so "a\r\nb" equals "ab".
std::string clsUDFs::NormalizeValue(std::string_view psValue) {
  // Line breaks first, so that a blank before a trailing break is trimmed
  // too and such a value does not count as changed at every test.
  return os::text::Lower(Trim(Replace(psValue, "\r\n", "")));
}

// Turns a field into text, with "" standing for no value: a zero of type 3 and an invalid date of
// type 5 both come out empty. CreateUDFdata later leaves such a field out or sends it as a
// deletion.
void clsUDFs::GetValue(const ol::UserProperty& poUP, bool& pbSkip, std::string& psValue) {
  pbSkip = false;
  psValue.clear();
  const int32_t type = poUP.Type();
  const std::string name = poUP.Name();
  if (type == 0 || name == "File As") {
    pbSkip = true;
    return;
  }
  try {
    const Variant v = poUP.Value();
    switch (type) {
      case 3:
        psValue = v.ToDouble() == 0 ? std::string() : v.ToString();
        break;
      case 5:
        psValue = IsValidDateTime(g_, v) ? v.ToString() : std::string();
        break;
      case 11: {
        // Only the first entry of a list counts, whichever separator is used: "Red, Blue; Green"
        // gives "Red". Without a separator find returns npos and the whole text is kept.
        const std::string list = Replace(v.ToString(), ",", ";");
        psValue = Trim(list.substr(0, list.find(';')));
        break;
      }
      default:
        psValue = v.ToString();
    }
  } catch (const Error&) {
    Log("clsUDFs.GetValue: error# (NS) accessing value of userproperty " + name +
        " with type: " + UdfNum(type));
    psValue.clear();
  }
}

// Writes one "#$" and value per field in the order of the collection, so two fields holding "a"
// and nothing give "#$a#$". A skipped or unreadable field still gets its empty place; without it
// the later values would be compared with the wrong fields.
std::string clsUDFs::MirrorText() {
  std::string text;
  const ol::UserProperties ups = item_.UserProperties();
  const int32_t n = ups.Count();
  for (int32_t i = 1; i <= n; ++i) {
    bool skip = false;
    std::string value;
    try {
      GetValue(ups.Item(Variant(i)), skip, value);
    } catch (const Error&) {
    }
    // The value is made safe so that a "#$" inside it cannot pass for a separator: "c#$d" is
    // stored as "c# $d".
    text += "#$" + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kUdfMirror);
  }
  return text;
}

// Returns true when at least one field counts as changed and then renews the mirror. An error
// while reading the mirror or the field count is reported through the error handler and returns
// false, with the mirror left alone.
bool clsUDFs::HasUDFsChanged(MirrorWriter* poWriter) {
  bool result = false;
  int32_t n = 0;
  int32_t old_count = 0;
  bool all = false;
  std::vector<std::string> old;
  std::shared_ptr<clsFolderMonitor> fldmon;
  try {
    fldmon = UdfFolderMonitor(g_, "clsUDFs.HasUDFsChanged");
    n = item_.UserProperties().Count();
    const std::string mirror =
        fldmon->GetNamedProp(ol::mapi::Message::From(item_), kMirror, 0).ToString();
    if (mirror.find("#$") != std::string::npos) {
      // The text begins with a separator, so "#$a#$b" splits into "", "a", "b". The upper bound 2
      // is then the number of fields, and old[i] belongs to field i, both counted from 1.
      old = kxSplit(g_, mirror, "#$");
      old_count = UBound(old);
    } else {
      all = true;
    }
    // With a field added or removed the positions no longer match, so every field is taken as
    // changed.
    if (old_count != n) all = true;
    Log("clsUDFs.HasUDFsChanged: # oldUDFs = " + UdfNum(old_count) + " # userproperties = " + UdfNum(n));
    Log("clsUDFs.HasUDFsChanged: oldUDFs: " + mirror);
  } catch (const Error& e) {
    Log("clsUDFs.HasUDFsChanged: # oldUDFs = " + UdfNum(old_count) + " # userproperties = " + UdfNum(n));
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string action =
          "If you are designing a Form then disable Tovimer from running. See 'How to disable "
          "Tovimer from running' on the FAQ page how to do this";
      g_.errHandler->HandleError("clsUDFs.HasUDFsChanged", action, 0);
    }
    return result;
  }

  // From here on a failing field is passed over and the next one tried.
  const ol::UserProperties ups = item_.UserProperties();
  // This pass only logs the current values; the next one reads them again and decides.
  for (int32_t i = 1; i <= n; ++i) {
    try {
      const ol::UserProperty up = ups.Item(Variant(i));
      bool skip = false;
      std::string value;
      GetValue(up, skip, value);
      if (skip)
        Log("clsUDFs.HasUDFsChanged: uprop" + UdfNum(i) + " SKIPPED");
      else
        Log("clsUDFs.HasUDFsChanged: uprop" + UdfNum(i) + ": " + up.Name() + " = " + value);
    } catch (const Error&) {
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    try {
      const ol::UserProperty up = ups.Item(Variant(i));
      bool skip = false;
      std::string value;
      GetValue(up, skip, value);
      std::string now, before;
      bool changed = all;
      if (!all) {
        // The mirror holds safe forms; compare like with like.
        now = NormalizeValue(ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kUdfMirror));
        before = NormalizeValue(i < static_cast<int32_t>(old.size()) ? old[i] : std::string());
        changed = now != before;
      }
      if (!changed) continue;
      changed_.push_back(up.Name());
      result = true;
      Log("clsUDFs.HasUDFsChanged: Field: " + up.Name() + " value: " + now +
          " OLD VALUE: " + before);
    } catch (const Error&) {
    }
  }
  // The mirror may be renewed before the data is made, because CreateUDFdata reads the item and
  // changed_, not the mirror.
  if (result) SaveUDFsInNamedProps(poWriter);
  return result;
}

std::string clsUDFs::CreateUDFdata() {
  try {
    using ItemGeneral::MakeSafe;
    using ItemGeneral::SafeFor;
    std::string data;
    const ol::UserProperties ups = item_.UserProperties();
    const int32_t n = ups.Count();
    for (int32_t i = 1; i <= n; ++i) {
      const ol::UserProperty up = ups.Item(Variant(i));
      bool skip = false;
      std::string value;
      GetValue(up, skip, value);
      if (skip) continue;
      const std::string name = up.Name();
      // With AllFields an empty field is left out. Otherwise the field must be in changed_, and an
      // empty one is sent as "@DEL@" so that the receiver clears it too.
      const bool write =
          AllFields ? !value.empty()
                    : std::find(changed_.begin() + 1, changed_.end(), name) != changed_.end();
      if (!write) continue;
      if (value.empty()) value = "@DEL@";
      // Name and value are made safe twice, first as a part between "#%" separators, then as text
      // of a key line. A value "a#%b" therefore reaches the partner as "a# %b" and does not split
      // there.
      auto safe = [](const std::string& s) {
        return MakeSafe(MakeSafe(s, SafeFor::kUdfPart), SafeFor::kKeyLine);
      };
      data += "\r\nUDF #$# " + safe(name) + "#%" + UdfNum(up.Type()) + "#%" + safe(value);
      Log("clsUDFs.CreateUDFdata: userproperty " + name + " value: " + value);
    }
    return data;
  } catch (const Error& e) {
    Log("clsUDFs.CreateUDFdata: NotDisplayed error# " + UdfNum(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsUDFs.CreateUDFdata", e.Description());
  }
}

// Errors are logged and not raised. If the fields cannot be read at all, an empty mirror is
// written; having no "#$", it makes the next HasUDFsChanged take every field as changed.
void clsUDFs::SaveUDFsInNamedProps(MirrorWriter* poWriter) {
  std::string text;
  int32_t n = 0;
  try {
    n = item_.UserProperties().Count();
    text = MirrorText();
  } catch (const Error&) {
  }
  try {
    WriteMirror(*UdfFolderMonitor(g_, "clsUDFs.SaveUDFsInNamedProps"), ol::mapi::Message::From(item_),
                poWriter, kMirror, Variant(text), 0);
    Log("clsUDFs.SaveUDFsInNamedProps: # userproperties saved = " + UdfNum(n));
  } catch (const Error& e) {
    Log("clsUDFs.SaveUDFsInNamedProps: error# (NS); userproperties could not be set: " +
        UdfNum(e.Number()) + " " + e.Description());
  }
}

void clsUDFs::ImportUDFchanges(const std::string& psValue) {
  try {
    std::vector<std::string> parts = kxSplit(g_, psValue, "#%");
    // An older writer let "#%" stand in a value: the rest is the value.
    if (parts.size() > 3) {
      std::string value = parts[2];
      for (size_t i = 3; i < parts.size(); ++i) value += "#%" + parts[i];
      parts.resize(3);
      parts[2] = std::move(value);
    }
    const bool three = parts.size() == 3;
    const std::string name = parts[0];
    const std::string type = parts.size() > 1 ? parts[1] : std::string();
    const std::string value = three ? parts[2] : std::string();

    const ol::UserProperties ups = item_.UserProperties();
    const int32_t n = ups.Count();
    for (int32_t i = 1; i <= n; ++i) {
      const ol::UserProperty up = ups.Item(Variant(i));
      if (up.Name() != name) continue;
      if (three && value != "@DEL@") {
        // The value arrives as text, so for type 6 "True" is converted to a boolean before it is
        // assigned.
        if (up.Type() == 6)
          up.Value(Variant(Variant(value).ToBool()));
        else
          up.Value(Variant(value));
      } else if (three) {
        ResetByType(up);
      }
      // The first field of that name ends the search. A line with fewer than three parts leaves an
      // existing field as it was.
      return;
    }

    // Type 0 cannot be added: "Ghost#%0#%g" creates no field.
    if (Variant(type).ToInt32() == 0) return;
    ol::UserProperty added;
    try {
      added = ups.Add(name, Variant(type).ToInt32(), true);
    } catch (const Error& e) {
      Log("clsUDFs.ImportUDFchanges: error# not shown: " + UdfNum(e.Number()) +
          " trying to create UDF: " + name + "; type = " + type + "; value = " + value +
          " error = " + e.Description());
      return;
    }
    // A deletion for a field the item did not have still adds the field, but assigns no value.
    if (three && value != "@DEL@") {
      try {
        added.Value(Variant(value));
      } catch (const Error&) {
      }
    }
  } catch (const Error& e) {
    // Nothing is raised from here, so one bad line does not stop the caller from importing the
    // next.
    Log("clsUDFs.ImportUDFchanges: error# (NS) " + UdfNum(e.Number()) + " " + e.Description() +
        " while importing UDF " + psValue);
  }
}

bool clsUDFs::Compare(const ol::UserProperty& poUPthis, const ol::Object& poObjOther,
                      Variant& pvValueThis, Variant& pvValueOther) {
  try {
    const ol::UserProperty other =
        ol::Item::From(poObjOther).UserProperties().Find(poUPthis.Name());
    // Returns before the assignments below, so both variables keep what the caller had in them.
    if (other.IsNothing()) return true;
    // Keywords are compared too, by the values the fields hold, not by what
    // the caller's variables held from an earlier field.
    pvValueThis = poUPthis.Value();
    pvValueOther = other.Value();
    // Compared as plain text: unlike in the mirror test, case and blanks count here. UDFtype is
    // set only on a difference and otherwise keeps its earlier value.
    if (pvValueThis.ToString() == pvValueOther.ToString()) return true;
    UDFtype = "UDF" + UdfNum(poUPthis.Type());
    return false;
  } catch (const Error& e) {
    Log("clsUDFs.Compare: NotDisplayed error# " + UdfNum(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsUDFs.Compare", e.Description());
  }
}

}  // namespace tov
