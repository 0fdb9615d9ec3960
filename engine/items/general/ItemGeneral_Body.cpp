// The notes field: its change test by checksum, and the conflict check an
// importer runs before a received body replaces a later local one.
#include <cmath>
#include <filesystem>
#include <functional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmDiffBody.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::ItemGeneral {
namespace {

// Tolerance in seconds when the registry gives no usable value. CheckBody writes it back as
// BodyDiffSec, so a stored 30 outlives a later change of this constant.
constexpr int32_t kDefaultBodyDiffSec = 30;

void BodyLog(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

// Turns a missing monitor into error 91, so callers get an Error they can report rather than a
// null pointer to follow.
std::shared_ptr<clsFolderMonitor> BodyFolderMonitor(SrvGlobals& g, const char* proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

ol::mapi::Message BodyMsg(const ol::Object& o) { return ol::mapi::Message::From(o); }

ol::Object BodyParentOf(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item).Parent();
  return ol::Item::From(item).Parent();
}

// Date text 1 January 1900 stands for "no time known".
Date BodyTime(SrvGlobals& g, const std::string& text) {
  if (text.empty()) return Date::FromParts(1900, 1, 1);
  // The conversion works on a copy, which keeps the caller's text as it was.
  std::string copy = text;
  return kxCDate(g, copy);
}

// A serial counts days, so the product may land just beside a whole second. Rounding first keeps a
// gap of exactly 30 seconds from reading as 29 or 31.
int64_t Seconds(Date d) { return std::llround(d.Serial() * 86400.0); }

// The last part of an attachment's file name, safe to put in a folder of
// our own: no path of the sender's can reach outside it.
std::string SafeFileName(const std::string& file_name) {
  std::string name = file_name;
  // Cuts at the last backslash, slash or colon, so "a/b\plan.txt" and "c:plan.txt" both give
  // "plan.txt".
  const size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  // Trimmed before the tests below, so a name of blanks or " .. " falls back to "attachment" as
  // well.
  name = Trim(name);
  if (name.empty() || name == "." || name == "..") return "attachment";
  return name;
}

}  // namespace

// Compares the trimmed body's checksum with the one kept in kxBodyCheckSum and, on a difference,
// stores the new one. A second call on an unchanged item therefore returns false. Errors are
// logged with the subject and raised again.
bool HasBodyChanged(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter) {
  constexpr const char* kProc = "ItemGeneral.HasBodyChanged";
  try {
    const auto fldmon = BodyFolderMonitor(g, kProc);
    const ol::mapi::Message item = BodyMsg(poItem);
    const std::string stored = fldmon->GetNamedProp(item, "kxBodyCheckSum", 0).ToString();
    // A missing checksum counts as 0, which is what both early returns below test for.
    const int32_t old = stored.empty() ? 0 : Variant(stored).ToInt32();
    const std::string body = Trim(item.Body());
    // Up to two characters without an earlier checksum count as no notes. Once a checksum exists
    // the body is compared whatever its length, so emptied notes are still a change.
    if (os::text::Len16(body) <= 2 && old == 0) return false;
    const int32_t now = kxStrChecksum(body);
    const bool mail = IsMailItem(poItem);
    // Mail gets its first checksum from its own baseline writer.
    if (mail && old == 0) return false;
    if (now == old) return false;
    WriteMirror(*fldmon, item, poWriter, "kxBodyCheckSum", Variant(std::to_string(now)), 0);
    // CheckBody reads this time as the local side of its comparison; without it the item's time
    // stays unknown there.
    if (!mail)
      WriteMirror(*fldmon, item, poWriter, "kxBodyLMT",
                  Variant(Variant(g.machine().clock().Now()).ToString()), 0);
    return true;
  } catch (const Error& e) {
    // Reading the subject may fail too. The inner catch keeps that second error from replacing the
    // one being reported.
    std::string subject;
    try {
      subject = BodyMsg(poItem).Subject();
    } catch (const Error&) {
    }
    BodyLog(g, "ItemGeneral.HasBodyChanged: error# " + std::to_string(e.Number()) + " for " + subject +
               " error= " + e.Description());
    Raise(e.Number(), kProc, e.Description());
  }
}

// Returns false just when the user keeps this computer's notes. pbAcceptReceived is set to true
// when the received notes win and is otherwise left alone, so the caller must start it at false.
bool CheckBody(SrvGlobals& g, const std::string& psBodyLMTother, const ol::mapi::SafeItem& poThis,
               const ol::Object& poOther, const clsComputer& poComp, bool& pbAcceptReceived) {
  constexpr const char* kProc = "itemgeneral.CheckBody";
  bool result = true;
  int16_t step = 0;
  // Each step on its own: a failure is reported and the next step runs.
  auto run = [&](int16_t at, const std::function<void()>& f) {
    // Kept outside the try, so the handler is told the number of the step that failed.
    step = at;
    try {
      f();
    } catch (const Error&) {
      if (g.errHandler) {
        std::string none;
        g.errHandler->HandleError(kProc, none, step);
      }
    }
  };
  const std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  const ol::mapi::Message this_item = poThis.Item();

  // Both times start as unknown and stay so if a step below fails. An unknown local time can't be
  // later than the other, so it gives no conflict; an unknown received time loses to a known local
  // one.
  Date t_this = Date::FromParts(1900, 1, 1);
  Date t_other = Date::FromParts(1900, 1, 1);
  run(1, [&] { t_this = BodyTime(g, fldmon->GetNamedProp(this_item, "kxBodyLMT", 0).ToString()); });
  run(2, [&] { t_other = BodyTime(g, psBodyLMTother); });

  int32_t tolerance = kDefaultBodyDiffSec;
  run(3, [&] {
    apiRegistry& reg = *g.registry;
    // A result of -1 means no value. CntBodyDiffMin has priority and is converted on each call, so
    // 2 minutes are stored as a BodyDiffSec of 120, and the BodyDiffMin value is removed.
    const int32_t minutes =
        reg.GetLongValue(os::HKEY_CURRENT_USER, g.settingsKey, "CntBodyDiffMin", true);
    if (minutes != -1) {
      tolerance = minutes * 60;
      reg.SetLongValue(os::HKEY_CURRENT_USER, g.settingsKey, "BodyDiffSec", tolerance);
      reg.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, g.settingsKey, "BodyDiffMin");
      return;
    }
    tolerance = reg.GetLongValue(os::HKEY_CURRENT_USER, g.settingsKey, "BodyDiffSec", true);
    // A stored 120 is treated like a missing value and becomes 30. The 120 made from two minutes
    // doesn't get here, because that branch has returned.
    if (tolerance == -1 || tolerance == 120) {
      tolerance = kDefaultBodyDiffSec;
      reg.SetLongValue(os::HKEY_CURRENT_USER, g.settingsKey, "BodyDiffSec", tolerance);
    }
  });

  std::string body_this, body_other;
  run(4, [&] {
    body_this = Trim(poThis.Body());
    body_other = Trim(BodyMsg(poOther).Body());
  });
  // Both texts need more than three characters. With a tolerance of 30, local notes changed 31
  // seconds after the received ones conflict, and 25 seconds don't. The last test still demands a
  // later local time if the stored tolerance is negative.
  const bool conflict = os::text::Len16(body_this) > 3 && os::text::Len16(body_other) > 3 &&
                        Seconds(t_this) - Seconds(t_other) > tolerance && t_this > t_other;
  if (!conflict) return result;

  std::string desc;
  run(6, [&] {
    desc = fldmon->GetItemDesc(this_item);
    BodyLog(g, "itemgeneral.CheckBody: LMT Body of " + desc +
               " on this: " + Variant(t_this).ToString() + " = changed later then body of " + desc +
               " to import: " + Variant(t_other).ToString());
  });

  int32_t choice = 0;
  const std::shared_ptr<clsRemDataProcessor> remdata = g.goRemDataProc;
  // A choice remembered from an earlier item answers for this one, and no window opens.
  if (remdata && remdata->ChoiceBodyChanged != 0) {
    choice = remdata->ChoiceBodyChanged;
  } else {
    // A window that cannot be shown keeps both texts: append.
    choice = frmDiffBody::kAppend;
    run(8, [&] {
      BodyLog(g, "itemgeneral.CheckBody: dialog shown");
      const std::shared_ptr<frmDiffBody> dlg = g.machine().Service<DiffBodyWindows>().Window(g);
      auto general = [&](Date d) {
        return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g.machine().Locale());
      };
      dlg->ItemSubject = this_item.Subject();
      dlg->CompName = poComp.Name();
      dlg->DateThis = general(t_this);
      dlg->DateOther = general(t_other);
      dlg->redObjOnThis = this_item;
      dlg->redObjOnOther = poOther;
      dlg->PropThis = Variant(body_this);
      dlg->PropOther = Variant(body_other);
      dlg->Choice = frmDiffBody::kAppend;
      dlg->IsSameForNextImports = 0;
      g.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
      // Each showing starts on append, which the close box keeps.
      choice = dlg->Choice == 0 ? frmDiffBody::kAppend : dlg->Choice;
      // The processor outlives this call, so the choice answers the next conflicts too.
      if (dlg->IsSameForNextImports == 14 && remdata) remdata->ChoiceBodyChanged = choice;
      // Drops both items so that the window holds no reference to them after closing.
      dlg->redObjOnThis = ol::Object();
      dlg->redObjOnOther = ol::Object();
    });
  }

  switch (choice) {
    case 2:
      BodyLog(g, "itemgeneral.CheckBody: user acceps body from the imported " + desc);
      // The flag alone tells the caller to take the received body; neither item is changed here.
      pbAcceptReceived = true;
      return true;
    case 3:
      BodyLog(g,
          "itemgeneral.CheckBody: user wants to use body from THIS computer. Update msgs will be "
          "send");
      result = false;
      // HasBodyChanged reads an empty checksum as 0, so notes of more than two characters with a
      // checksum other than 0 count as changed again on a non-mail item.
      run(10,
          [&] { fldmon->SetNamedProp(this_item, "kxBodyCheckSum", Variant(std::string()), 0); });
      // A step of its own, so the message is tried even if clearing the checksum failed.
      run(11,
          [&] { fldmon->CreateItemChangedMsg(this_item, fldmon->GetRDOfld(BodyParentOf(this_item))); });
      return result;
    case frmDiffBody::kAppend: {
      BodyLog(g, "itemgeneral.CheckBody: bodies are appended");
      const ol::mapi::Message other = BodyMsg(poOther);
      std::string prefix;
      int16_t n = 0;
      run(12, [&] {
        std::string who;
        if (g.lang) who = g.lang->GetStr(549);
        prefix = body_this + "\r\n== Tovimer " + who + poComp.Name() + " ==================\r\n";
        const int32_t len = os::text::Len16(prefix);
        // The offset is held in 16 bits. A longer prefix is reported as overflow instead of being
        // cut down by the cast below.
        if (len > 32767) Raise(err::kOverflow, kProc);
        n = static_cast<int16_t>(len);
      });
      run(13, [&] { other.Body(prefix + body_other); });
      run(14, [&] {
        const ol::Attachments atts = other.Attachments();
        for (int32_t i = 1; i <= atts.Count(); ++i) {
          const ol::Attachment a = atts.Item(i);
          // The received text now starts n characters later, so its attachments move along. This
          // has to come before the local attachments are added, as those belong to the text in
          // front and keep their positions.
          a.Position(a.Position() + n);
        }
      });
      run(15, [&] {
        const ol::Attachments mine = this_item.Attachments();
        const int32_t count = mine.Count();
        if (count == 0) return;
        // A folder of our own, readable by this user only, for the copies.
        std::filesystem::path native;
        std::error_code ec;
        // This n numbers the folder names tried and hides the offset n inside the loop. A name
        // already taken gives false without an error, and the next number is tried.
        for (int n = 0;; ++n) {
          native = std::filesystem::path(kxGetTempDir(g)) /
                   ("tovimer-att-" + std::to_string(g.machine().clock().NowUtcMs()) + "-" +
                    std::to_string(n));
          if (std::filesystem::create_directory(native, ec)) break;
          if (ec) Raise(err::kPathNotFound, kProc, "The temporary folder cannot be made");
        }
        std::filesystem::permissions(native, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        for (int32_t i = 1; i <= count; ++i) {
          // Each attachment is a step of its own, so one that fails doesn't hold back the rest.
          run(16, [&] {
            const ol::Attachment a = mine.Item(i);
            if (a.Type() != 1) return;
            const std::string path = (native / SafeFileName(a.FileName())).string();
            a.SaveAsFile(path);
            other.Attachments().Add(path, a.Type(), a.Position(), a.DisplayName());
            std::error_code gone;
            // Removed at once, so a second attachment with the same file name finds the path free.
            std::filesystem::remove(path, gone);
          });
        }
        std::filesystem::remove_all(native, ec);
      });
      // Saved last, so that the joined text, the moved positions and the added copies are stored
      // together.
      run(17, [&] { other.Save(); });
      return true;
    }
    // A remembered value outside the known choices changes neither item and leaves the flag alone.
    default:
      return true;
  }
}

}  // namespace tov::ItemGeneral
