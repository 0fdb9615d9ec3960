/*
 * Plays the part of Outlook towards its add-ins. Start opens the application, then connects the
 * add-ins the registry marks for loading and takes the ribbon from the first one that supplies a
 * usable XML text. That ribbon is kept as a view plus a table of callback names by element id;
 * refreshes ask the add-in and write the answers into the view, and Click calls an action or a
 * command bar control. Property sheets are shown one at a time. Quit closes windows first, then
 * tells the add-ins, and lets the application go last.
 */
#include "platform/ol/Host.h"

#include <cctype>
#include <functional>
#include <map>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/PropertySheet.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

// Just enough XML for a custom-UI text: the prolog, comments, elements,
// attributes in either quotes and the five entities with character
// references. Anything not well-formed is refused with its reason.
struct XmlElement {
  std::string name;
  // Values are stored with their entities already decoded.
  std::map<std::string, std::string> attributes;
  std::vector<XmlElement> children;
  // A missing attribute and an empty one both give an empty string; Has tells them apart.
  std::string Attr(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  bool Has(const std::string& key) const { return attributes.count(key) > 0; }
};

// A recursive-descent parser with one cursor: each reading method starts at p_ and leaves it just
// past what it has read. It only views the text, which must outlive it, and the cursor is never
// set back, so one parser reads one document.
class XmlParser {
 public:
  explicit XmlParser(std::string_view text) : t_(text) {}

  XmlElement Document() {
    if (t_.substr(0, 5) == "<?xml") {
      const size_t end = t_.find("?>");
      if (end == std::string_view::npos) Fail("an unclosed declaration");
      p_ = end + 2;
    }
    Misc();
    if (p_ >= t_.size() || t_[p_] != '<') Fail("no root element");
    XmlElement root = Element();
    Misc();
    if (p_ < t_.size()) Fail("text after the root element");
    return root;
  }

 private:
  // The offset is the cursor's, so an error found by Decode points to the start of the text or
  // value, not to the offending character.
  [[noreturn]] void Fail(const std::string& why) const {
    throw Error(5, "ol.Host", why + " at offset " + std::to_string(p_));
  }
  // The cast matters where char is signed: a byte above 0x7F would reach isalpha as a negative
  // number, for which its behaviour is undefined.
  static bool NameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  }
  static bool NameChar(char c) {
    return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  }
  void Space() {
    while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
  }
  // White space and comments.
  void Misc() {
    for (;;) {
      Space();
      // At the end of the text substr gives an empty view, so the loop ends here as well.
      if (t_.substr(p_, 4) != "<!--") return;
      // Searching from behind the opening keeps "<!-->" from being closed by its own dashes.
      const size_t end = t_.find("-->", p_ + 4);
      if (end == std::string_view::npos) Fail("an unclosed comment");
      p_ = end + 3;
    }
  }
  std::string Name() {
    if (p_ >= t_.size() || !NameStart(t_[p_])) Fail("a name expected");
    const size_t begin = p_;
    while (p_ < t_.size() && NameChar(t_[p_])) ++p_;
    return std::string(t_.substr(begin, p_ - begin));
  }
  // Decodes the entities of a text or an attribute value.
  std::string Decode(std::string_view raw) {
    // One pass, whose output is not read again: "&amp;lt;" becomes the text "&lt;" and not "<".
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '<') Fail("'<' inside text");
      if (c != '&') {
        out += c;
        continue;
      }
      const size_t end = raw.find(';', i);
      if (end == std::string_view::npos) Fail("an unterminated entity");
      const std::string_view name = raw.substr(i + 1, end - i - 1);
      if (name == "amp") {
        out += '&';
      } else if (name == "lt") {
        out += '<';
      } else if (name == "gt") {
        out += '>';
      } else if (name == "apos") {
        out += '\'';
      } else if (name == "quot") {
        out += '"';
      } else if (name.size() > 1 && name[0] == '#') {
        // For "&#x41;" the name is "#x41": the digits are "41", read in base 16 as 65, which is
        // 'A'. Without the x, "&#65;" gives the same letter.
        const bool hex = name[1] == 'x';
        const std::string digits(name.substr(hex ? 2 : 1));
        // The digits are checked first because stoul would also accept a sign or leading white
        // space.
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                           : "0123456789") != std::string::npos)
          Fail("a bad character reference");
        const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
        // Up to 0x7F the code fits in one char and needs no encoding.
        if (code == 0 || code > 0x7F) Fail("a character reference the host does not show");
        out += static_cast<char>(code);
      } else {
        Fail("an unknown entity");
      }
      // Now at the ';', which the loop's own step passes over.
      i = end;
    }
    return out;
  }
  // Expects the cursor on '<' and leaves it behind the element's end, whether that is "/>" or the
  // end tag. Children are read by calling itself, so the C++ stack grows with the nesting.
  XmlElement Element() {
    ++p_;  // '<'
    XmlElement e;
    e.name = Name();
    for (;;) {
      // Shows whether Space moved: in a="1"b="2" it does not, and b is refused. The test for '/'
      // or '>' comes first, since no white space is needed there.
      const size_t before = p_;
      Space();
      if (p_ >= t_.size()) Fail("an unclosed start tag");
      if (t_[p_] == '/' || t_[p_] == '>') break;
      if (p_ == before) Fail("white space expected between attributes");
      const std::string key = Name();
      Space();
      if (p_ >= t_.size() || t_[p_] != '=') Fail("'=' expected");
      ++p_;
      Space();
      if (p_ >= t_.size() || (t_[p_] != '\'' && t_[p_] != '"')) Fail("a quoted value expected");
      const char quote = t_[p_++];
      // Only the quote that opened the value closes it, so the other kind may stand inside.
      const size_t end = t_.find(quote, p_);
      if (end == std::string_view::npos) Fail("an unclosed attribute value");
      std::string value = Decode(t_.substr(p_, end - p_));
      p_ = end + 1;
      if (!e.attributes.emplace(key, std::move(value)).second) Fail("a repeated attribute");
    }
    if (t_[p_] == '/') {
      if (t_.substr(p_, 2) != "/>") Fail("'/>' expected");
      p_ += 2;
      return e;
    }
    ++p_;  // '>'
    // Each round checks the text up to the next '<', which then begins a comment, the end tag or a
    // child.
    for (;;) {
      const size_t lt = t_.find('<', p_);
      if (lt == std::string_view::npos) Fail("an unclosed element " + e.name);
      Decode(t_.substr(p_, lt - p_));  // text is checked, not kept
      p_ = lt;
      if (t_.substr(p_, 4) == "<!--") {
        Misc();
        continue;
      }
      if (t_.substr(p_, 2) == "</") {
        p_ += 2;
        if (Name() != e.name) Fail("an end tag that does not match " + e.name);
        Space();
        if (p_ >= t_.size() || t_[p_] != '>') Fail("'>' expected");
        ++p_;
        return e;
      }
      e.children.push_back(Element());
    }
  }

  std::string_view t_;
  size_t p_ = 0;
};

// The version's year is 2010 or later: major version 14 and up.
bool HasRibbon(const std::string& version) {
  // stoi stops at the first character that is not a digit, so "14.0" gives 14; a text with no
  // leading number makes it throw, which counts as no ribbon.
  try {
    return std::stoi(version) >= 14;
  } catch (const std::exception&) {
    return false;
  }
}

// Gives nothing when the key or value is missing, or when the value is not a four-byte DWORD, so a
// caller can tell "absent" from 0.
std::optional<uint32_t> DwordValue(os::Registry& registry, const std::string& key,
                                   const std::string& name) {
  os::HKEY handle = 0;
  if (registry.RegOpenKeyExA(os::HKEY_CURRENT_USER, key, 0, os::KEY_READ, &handle) !=
      os::ERROR_SUCCESS)
    return std::nullopt;
  std::string data(4, '\0');
  uint32_t size = 4, type = 0;
  const auto status = registry.RegQueryValueExA(handle, name, nullptr, &type, &data, &size);
  // Closed before the result is judged, so a failed query leaves no open handle either.
  registry.RegCloseKey(handle);
  if (status != os::ERROR_SUCCESS || type != os::REG_DWORD || size != 4) return std::nullopt;
  uint32_t value = 0;
  // The bytes are stored lowest first, so they are taken from the last to the first: 03 00 00 00
  // gives 3.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data[i]);
  return value;
}

}  // namespace

Host::~Host() = default;

// The names of the sub-keys are collected first and filtered once the enumeration is over, so the
// result keeps the registry's order. If the key cannot be opened, there are no add-ins.
std::vector<std::string> Host::AddinsToLoad() const {
  std::vector<std::string> result;
  os::Registry& registry = machine_.registry();
  os::HKEY handle = 0;
  if (registry.RegOpenKeyExA(os::HKEY_CURRENT_USER, kAddinsKey, 0, os::KEY_READ, &handle) !=
      os::ERROR_SUCCESS)
    return result;
  for (uint32_t i = 0;; ++i) {
    std::string name(256, '\0');
    // Size and buffer are set anew for each name, because the call writes to both.
    uint32_t size = 256;
    if (registry.RegEnumKeyExA(handle, i, &name, &size, nullptr, nullptr, nullptr) !=
        os::ERROR_SUCCESS)
      break;
    // The buffer is padded with NULs, so the name is cut at the first one.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    result.push_back(name);
  }
  registry.RegCloseKey(handle);
  std::erase_if(result, [&](const std::string& prog_id) {
    // A missing value compares unequal to 3, so an add-in without a LoadBehavior is dropped as
    // well.
    return DwordValue(registry, std::string(kAddinsKey) + "\\" + prog_id, "LoadBehavior") != 3u;
  });
  return result;
}

// The window is opened before the add-ins are connected, so they can already find an explorer in
// OnConnection.
void Host::Start(bool with_window) {
  application_ = Application::Open(machine_);
  if (with_window) {
    const MAPIFolder inbox = application_->GetNamespace("MAPI").GetDefaultFolder(6);
    OutlookUi::Of(machine_).OpenExplorer(inbox.live()->store_ptr(), inbox.live()->id());
  }
  for (const std::string& prog_id : AddinsToLoad()) {
    try {
      auto addin = machine_.classes().CreateAs<IDTExtensibility2>(prog_id);
      addins_.emplace_back(prog_id, addin);
      addin->OnConnection(*application_, 1, AddinInstance{prog_id}, Variant());
      addin->OnStartupComplete(Variant());
    } catch (const Error&) {
      // The host shows no add-in that failed to load.
      continue;
    }
    // Tried for each add-in that started without an error, until one has given a ribbon; later
    // ones are then not asked.
    if (!ribbon_ && HasRibbon(application_->Version())) LoadRibbon(prog_id, addins_.back().second);
  }
}

std::vector<std::string> Host::Addins() const {
  std::vector<std::string> result;
  for (const auto& [prog_id, addin] : addins_) result.push_back(prog_id);
  return result;
}

// Does nothing before Start or when called a second time, as application_ is then empty.
void Host::Quit() {
  if (!application_) return;
  if (const auto sheet = OpenSheet()) sheet->Unload();
  sheet_.reset();
  OutlookUi& ui = OutlookUi::Of(machine_);
  ui.inspector_item.reset();
  while (!ui.explorers.empty()) ui.CloseExplorer(ui.explorers.back());
  // Tasks still queued run while the add-ins are connected, before they hear of the shutdown.
  machine_.loop().RunPending();
  // Held here: an add-in's own calls may end anything else.
  const auto addins = std::move(addins_);
  addins_.clear();
  // From here on a ribbon object that an add-in has kept does nothing, as it holds the ribbon only
  // weakly.
  ribbon_.reset();
  // Two passes: every add-in hears of the shutdown before the first is disconnected, and an Error
  // from one does not keep the call from the next.
  for (const auto& [prog_id, addin] : addins) {
    try {
      addin->OnBeginShutdown(Variant());
    } catch (const Error&) {
    }
  }
  for (const auto& [prog_id, addin] : addins) {
    try {
      addin->OnDisconnection(0, Variant());
    } catch (const Error&) {
    }
  }
  // Last, so that the application still exists during the add-ins' final calls.
  application_.reset();
}

// ---------------------------------------------------------------------------
// Property sheets

namespace {
// The sheets' page areas: the pages' design sizes.
constexpr int32_t kFolderPageWidth = 5175, kFolderPageHeight = 5580;
constexpr int32_t kOptionsPageWidth = 7395, kOptionsPageHeight = 5730;
}  // namespace

// Closes the sheet that is open, then builds and shows the new one. sheet_ is set only after Show
// has succeeded, so a failure leaves no sheet open, not even the earlier one.
std::shared_ptr<PropertySheet> Host::ShowSheet(const std::string& name, const std::string& caption,
                                               const std::string& page_class, int32_t width,
                                               int32_t height) {
  if (const auto open = OpenSheet()) open->Unload();
  sheet_.reset();
  auto sheet = std::make_shared<PropertySheet>(machine_.Service<forms::Ui>(), name, width, height);
  sheet->Caption(caption);
  sheet->Place(page_class);
  try {
    sheet->Show();
  } catch (const Error&) {
    // Not shown (a modal window is open): nothing may hold it loaded.
    if (sheet->IsLoaded()) sheet->Unload();
    throw;
  }
  sheet_ = sheet;
  return sheet;
}

// Only stores the page classes; a sheet already open keeps its page, and the next one shown uses
// the new class.
void Host::PropertyPages(std::string folder_page, std::string options_page) {
  folder_page_ = std::move(folder_page);
  options_page_ = std::move(options_page);
}

// Gives null before Start, without an active explorer or without a current folder. The caption is
// built from the folder's name, such as "Inbox Properties".
std::shared_ptr<PropertySheet> Host::ShowFolderProperties() {
  if (!application_) return nullptr;
  const Explorer explorer = application_->ActiveExplorer();
  if (explorer.IsNothing()) return nullptr;
  const MAPIFolder folder = explorer.CurrentFolder();
  if (folder.IsNothing()) return nullptr;
  return ShowSheet("frmFolderProperties", folder.Name() + " Properties", folder_page_,
                   kFolderPageWidth, kFolderPageHeight);
}

std::shared_ptr<PropertySheet> Host::ShowOptions() {
  if (!application_) return nullptr;
  return ShowSheet("frmOptionsSheet", "Options", options_page_, kOptionsPageWidth,
                   kOptionsPageHeight);
}

// A sheet that has been unloaded counts as closed, even though sheet_ still points to it.
std::shared_ptr<PropertySheet> Host::OpenSheet() const {
  return sheet_ && sheet_->IsLoaded() ? sheet_ : nullptr;
}

// ---------------------------------------------------------------------------
// Ribbon

struct Host::LoadedRibbon : std::enable_shared_from_this<LoadedRibbon> {
  // The callbacks of one element of the tab, by their attribute names.
  struct Element {
    // An empty callback name means that the element has none and is not asked.
    std::string get_label, get_enabled, on_action, tag;
  };
  os::Machine* machine = nullptr;
  std::string prog_id;
  std::weak_ptr<IDTExtensibility2> owner;
  // Points into the object that owner watches, so it may be used only while owner is locked, as
  // Call does.
  IRibbonExtensibility* ext = nullptr;
  RibbonView view;
  std::map<std::string, Element> elements;  // by id: the tab, groups, controls

  void Log(const std::string& line) const { Outlook::Of(*machine).Log(line); }

  // A callback by its name; false when it failed (logged, as the host
  // reports a custom-UI error).
  bool Call(const std::string& name, const Variant& argument, Variant& result) const {
    // Keeps the add-in alive until its callback has returned, whatever the callback releases.
    const auto hold = owner.lock();
    if (!hold) return false;
    try {
      result = ext->Invoke(name, argument);
      return true;
    } catch (const Error& e) {
      if (e.Number() == vb::kNoSuchMember)
        Log("Custom UI runtime error in " + prog_id + ": the callback '" + name +
            "' was not found");
      else
        Log("Custom UI runtime error in " + prog_id + ": the callback '" + name +
            "' failed: error# " + std::to_string(e.Number()) + " " + e.Description());
      return false;
    }
  }

  // Asks the label and the enabled state of one element again.
  void Refresh(const std::string& id) {
    const auto it = elements.find(id);
    if (it == elements.end()) return;
    const Element& callbacks = it->second;
    const Variant control(
        std::static_pointer_cast<tov::Object>(std::make_shared<IRibbonControl>(id, callbacks.tag)));
    // These point into the view and stay null where the element has no such field. The tab and the
    // groups have no enabled state, so a getEnabled on them is never called. Refreshing changes
    // only labels and flags, not the lists, so the pointers hold even if a callback asks for
    // another refresh.
    std::string* label = nullptr;
    bool* enabled = nullptr;
    if (view.tab_id == id) label = &view.tab_label;
    for (auto& group : view.groups) {
      if (group.id == id) label = &group.label;
      for (auto& c : group.controls)
        if (c.id == id) {
          label = &c.label;
          enabled = &c.enabled;
        }
    }
    Variant answer;
    if (!callbacks.get_label.empty() && label && Call(callbacks.get_label, control, answer)) {
      try {
        *label = answer.IsEmpty() ? std::string() : answer.ToString();
      } catch (const Error&) {
        // The label shown before stays in place.
        Log("Custom UI runtime error in " + prog_id + ": the callback '" + callbacks.get_label +
            "' gave no text");
      }
    }
    if (!callbacks.get_enabled.empty() && enabled && Call(callbacks.get_enabled, control, answer)) {
      try {
        *enabled = answer.ToBool();
      } catch (const Error&) {
        Log("Custom UI runtime error in " + prog_id + ": the callback '" + callbacks.get_enabled +
            "' gave no Boolean");
      }
    }
  }

  // Goes through the tab, then each group followed by its controls. The ids are gathered first, so
  // no callback runs while the view is being walked.
  void RefreshAll() {
    std::vector<std::string> ids;
    ids.push_back(view.tab_id);
    for (const auto& group : view.groups) {
      ids.push_back(group.id);
      for (const auto& c : group.controls) ids.push_back(c.id);
    }
    for (const std::string& id : ids) Refresh(id);
  }
};

namespace {

// Handed to the add-in's onLoad callback, which may keep it for longer than the ribbon lasts; its
// calls then do nothing.
class RibbonUi : public IRibbonUI {
 public:
  explicit RibbonUi(std::weak_ptr<Host::LoadedRibbon> ribbon) : ribbon_(std::move(ribbon)) {}
  void Invalidate() override {
    if (const auto r = ribbon_.lock()) r->RefreshAll();
  }
  void InvalidateControl(const std::string& id) override {
    if (const auto r = ribbon_.lock()) r->Refresh(id);
  }

 private:
  std::weak_ptr<Host::LoadedRibbon> ribbon_;
};

}  // namespace

// Asks the add-in for its XML, checks its shape and builds the view in a local object that is
// stored in ribbon_ only when complete. A refused text is logged and leaves ribbon_ empty, so a
// later add-in can still supply one.
void Host::LoadRibbon(const std::string& prog_id, const std::shared_ptr<IDTExtensibility2>& addin) {
  auto* ext = dynamic_cast<IRibbonExtensibility*>(addin.get());
  if (!ext) return;
  auto ribbon = std::make_shared<LoadedRibbon>();
  ribbon->machine = &machine_;
  ribbon->prog_id = prog_id;
  ribbon->owner = addin;
  ribbon->ext = ext;
  std::string text;
  try {
    text = ext->GetCustomUI("Microsoft.Outlook.Explorer");
  } catch (const Error& e) {
    ribbon->Log("Custom UI error in " + prog_id + ": GetCustomUI failed: error# " +
                std::to_string(e.Number()) + " " + e.Description());
    return;
  }
  // An empty text means that the add-in offers no ribbon, which is not logged as an error.
  if (text.empty()) return;
  XmlElement root;
  try {
    root = XmlParser(text).Document();
  } catch (const Error& e) {
    ribbon->Log("Custom UI error in " + prog_id +
                ": the text is not well-formed XML: " + e.Description());
    return;
  }
  auto refuse = [&](const std::string& why) {
    ribbon->Log("Custom UI error in " + prog_id + ": " + why);
  };
  // The parser knows nothing of namespaces: the name is compared as written, so a root with a
  // prefix is refused.
  if (root.name != "customUI" || root.Attr("xmlns") != kCustomUiNamespace)
    return refuse("the root is not a customUI element of the host's namespace");
  // Gives the child only if it is the sole one and has that name, so a second tab or an element
  // beside "tabs" is refused.
  auto only = [](const XmlElement& e, const char* name) -> const XmlElement* {
    return e.children.size() == 1 && e.children[0].name == name ? &e.children[0] : nullptr;
  };
  const XmlElement* rib = only(root, "ribbon");
  const XmlElement* tabs = rib ? only(*rib, "tabs") : nullptr;
  const XmlElement* tab = tabs ? only(*tabs, "tab") : nullptr;
  if (!tab || !tab->Has("id")) return refuse("no tab with an id");
  // Ids share one table across the tab, groups and controls, because refreshes and clicks look up
  // callbacks by id alone. The error thrown for a repeated id is turned into a refusal by the
  // catch below.
  auto remember = [&](const XmlElement& e) {
    if (!ribbon->elements
             .emplace(e.Attr("id"), LoadedRibbon::Element{e.Attr("getLabel"), e.Attr("getEnabled"),
                                                          e.Attr("onAction"), e.Attr("tag")})
             .second)
      throw Error(5, "ol.Host", "the id " + e.Attr("id") + " is used twice");
  };
  try {
    RibbonView& view = ribbon->view;
    view.tab_id = tab->Attr("id");
    view.tab_label = tab->Attr("label");
    remember(*tab);
    for (const XmlElement& g : tab->children) {
      if (g.name != "group" || !g.Has("id")) return refuse("a tab holds only groups with ids");
      RibbonGroupView group{g.Attr("id"), g.Attr("label"), {}};
      remember(g);
      for (const XmlElement& c : g.children) {
        if ((c.name != "button" && c.name != "separator") || !c.Has("id"))
          return refuse("a group holds only buttons and separators with ids");
        RibbonControlView control;
        control.type = c.name;
        control.id = c.Attr("id");
        control.label = c.Attr("label");
        control.image = c.Attr("imageMso");
        control.size = c.Has("size") ? c.Attr("size") : "normal";
        control.tag = c.Attr("tag");
        // Enabled unless the attribute is exactly "false"; a getEnabled callback may change it in
        // the refresh at the end.
        control.enabled = c.Attr("enabled") != "false";
        remember(c);
        group.controls.push_back(std::move(control));
      }
      view.groups.push_back(std::move(group));
    }
  } catch (const Error& e) {
    return refuse(e.Description());
  }
  // Stored before onLoad is called, so the ribbon is already in place while the add-in's code
  // runs.
  ribbon_ = ribbon;
  if (root.Has("onLoad")) {
    Variant ignored;
    const Variant ui(std::static_pointer_cast<tov::Object>(std::make_shared<RibbonUi>(ribbon)));
    ribbon->Call(root.Attr("onLoad"), ui, ignored);
  }
  // Tested again because add-in code ran in between, and a Quit during it would have cleared
  // ribbon_.
  if (ribbon_) ribbon_->RefreshAll();
}

// The pointer is good only while this ribbon is loaded; refreshes change the view behind it in
// place.
const RibbonView* Host::Ribbon() const { return ribbon_ ? &ribbon_->view : nullptr; }

// Looks through the controls only; the id of the tab or of a group gives null.
const RibbonControlView* RibbonView::Find(const std::string& id) const {
  for (const auto& group : groups)
    for (const auto& c : group.controls)
      if (c.id == id) return &c;
  return nullptr;
}

// Searches depth first, the node itself before its children, so the first match in menu order
// wins.
const MenuNode* MenuNode::Find(const std::string& wanted) const {
  if (tag == wanted) return this;
  for (const MenuNode& child : children)
    if (const MenuNode* found = child.Find(wanted)) return found;
  return nullptr;
}

namespace {

// Copies a control and, for a popup, everything below it. The result is a snapshot: later changes
// to the bars do not show in it.
MenuNode NodeOf(const detail::BarControl& c) {
  MenuNode node;
  node.type = c.type;
  node.caption = c.caption;
  node.tag = c.tag;
  node.on_action = c.on_action;
  node.tooltip = c.tooltip;
  node.enabled = c.enabled;
  node.begin_group = c.begin_group;
  node.temporary = c.temporary;
  node.hyperlink_type = c.hyperlink_type;
  if (c.bar)
    for (const auto& child : c.bar->controls) node.children.push_back(NodeOf(*child));
  return node;
}

}  // namespace

// Without an explorer, or without a bar named "Menu bar", the root comes back with no caption or
// children.
MenuNode Host::Menu(const Explorer& explorer) const {
  MenuNode root;
  if (explorer.IsNothing()) return root;
  for (const auto& bar : explorer.window()->bars.bars) {
    if (bar->name != "Menu bar") continue;
    root.caption = bar->name;
    for (const auto& c : bar->controls) root.children.push_back(NodeOf(*c));
  }
  return root;
}

// With an explorer the text is a tag, looked up on that window's command bars; with Nothing it is
// the id of a ribbon control. False means that no enabled control was reached.
bool Host::Click(const std::string& id_or_tag, const Explorer& explorer) {
  if (!explorer.IsNothing()) {
    const auto window = explorer.window();
    if (!window->open) return false;
    // A control inside a disabled popup cannot be reached either.
    std::function<std::shared_ptr<detail::BarControl>(const detail::Bar&)> reach =
        [&](const detail::Bar& bar) -> std::shared_ptr<detail::BarControl> {
      for (const auto& c : bar.controls) {
        // A disabled match ends the search of this bar, but the bars after it are still tried.
        if (c->tag == id_or_tag) return c->enabled ? c : nullptr;
        if (c->bar && c->enabled)
          if (auto found = reach(*c->bar)) return found;
      }
      return nullptr;
    };
    for (const auto& bar : window->bars.bars)
      if (auto found = reach(*bar)) return ClickControl(machine_, {&machine_, window, found});
    return false;
  }
  // This copy keeps the ribbon alive through the callback, even if the add-in's code leads to its
  // removal from the host.
  const std::shared_ptr<LoadedRibbon> ribbon = ribbon_;
  if (!ribbon) return false;
  const RibbonControlView* control = ribbon->view.Find(id_or_tag);
  if (!control || !control->enabled || control->type != "button") return false;
  // The id was found in the view, and loading entered each control's id in both places, so the
  // lookup adds nothing new.
  const auto& callbacks = ribbon->elements[id_or_tag];
  // A button with no action still counts as clicked.
  if (callbacks.on_action.empty()) return true;
  Variant ignored;
  ribbon->Call(callbacks.on_action,
               Variant(std::static_pointer_cast<tov::Object>(
                   std::make_shared<IRibbonControl>(id_or_tag, callbacks.tag))),
               ignored);
  // Also true when the callback failed, since Call has logged that already.
  return true;
}

}  // namespace tov::ol
