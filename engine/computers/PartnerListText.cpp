#include "engine/computers/PartnerListText.h"

#include <algorithm>
#include <fstream>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"

namespace tov::computers_internal {

apiRegistry& Reg(SrvGlobals& g) {
  if (g.registry == nullptr) Raise(91, "clsComputers");
  return *g.registry;
}

// " err#: " & number & " " & description of the error being handled.
std::string FailureText() {
  const Failure f = CurrentFailure();
  return " err#: " + std::to_string(f.number) + " " + f.description;
}

void Handle(SrvGlobals& g, const std::string& proc, int16_t step) {
  std::string action;
  if (g.errHandler != nullptr) g.errHandler->HandleError(proc, action, step);
}

std::string Text(const SrvGlobals& g, int16_t nr, const std::string& s1, const std::string& s2,
                 const std::string& s3) {
  return g.lang != nullptr ? g.lang->GetStr(nr, s1, s2, s3) : "";
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// The IDs a partner can have: L001 on the LAN server, P001 peer-to-peer and
// 1R001 on the FTP server. Anything else would name a wrong registry key.
bool IsPartnerID(std::string_view id) {
  if (id.size() == 4) return (id[0] == 'L' || id[0] == 'P') && IsDigits(id.substr(1));
  if (id.size() == 5) return IsAsciiAlnum(id[0]) && id[1] == 'R' && IsDigits(id.substr(2));
  return false;
}

bool IsPeerKey(std::string_view key) {
  return key.size() == 4 && key[0] == 'P' && IsDigits(key.substr(1));
}

// A name that can stand as one folder below another.
bool IsPlainName(std::string_view name) {
  try {
    os::JoinName("X", name);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// The number of the last three characters, or 0 when they are no number.
int32_t NumberOf(std::string_view id) {
  if (id.size() < 3 || !IsDigits(id.substr(id.size() - 3))) return 0;
  return std::stoi(std::string(id.substr(id.size() - 3)));
}

// kind and the number in at least three digits, zero-padded.
std::string Numbered(const std::string& kind, int32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return kind + digits;
}

// The text from the 1-based character position on, as Mid(s, first).
std::string From(const std::string& s, int32_t first) {
  return s.substr(os::text::Left16(s, first - 1).size());
}

// A field's value: after its first "=" up to the next "=" or the end.
std::string FieldValue(const std::string& field) {
  const size_t eq = field.find('=');
  if (eq == std::string::npos) return "";
  const size_t next = field.find('=', eq + 1);
  return field.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
}

ListLine ParseLine(SrvGlobals& g, const std::string& text) {
  ListLine line{text, kxSplit(g, text, "#$"), "", ""};
  const std::string first = line.fields.empty() ? "" : line.fields[0];
  line.id = first.substr(0, first.find('='));
  line.name = FieldValue(first);
  return line;
}

std::string LineText(const std::string& id, const std::string& name, const std::string& friendly,
                     const std::string& prefix) {
  return id + "=" + name + "#$OldName=" + name + "#$FriendlyName=" + friendly +
         "#$Prefix=" + prefix;
}

std::string ListReadyText(const std::string& proc, size_t computers) {
  return proc + ": Ready creating CnfComputers.txt file. Info for " + std::to_string(computers) +
         " computers added.";
}

// Logs and refuses a line whose ID or name would make a wrong key or folder.
bool IsUsable(SrvGlobals& g, const ListLine& line, const std::string& proc) {
  if (IsPartnerID(line.id) && IsPlainName(line.name)) return true;
  if (g.mainLog != nullptr)
    g.mainLog->WriteToLog(proc + ": line skipped, its ID or name cannot be used: " + line.text);
  return false;
}

// Whether a line appended to the file starts a line of its own: the file is
// empty or ends with CR or CR LF. A list saved without its last line break
// would take the appended line into its last line.
bool EndsWithLineBreak(const os::FileSystem& files, const std::string& path) {
  std::ifstream in(files.Resolve(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) return true;
  const std::streamoff n = std::min<std::streamoff>(size, 2);
  char tail[2] = {0, 0};
  in.seekg(size - n);
  in.read(tail, n);
  return tail[n - 1] == '\r' || (n == 2 && tail[0] == '\r' && tail[1] == '\n');
}

void SetCompIDthis(SrvGlobals& g, const std::string& id) {
  g.compIDthis = id;
  Reg(g).SetStringValue(kHkcu, g.settingsKey, "CompIDthis", id);
}

void SetRemCompIDthis(SrvGlobals& g, const std::string& id) {
  g.remCompIDthis = id;
  Reg(g).SetStringValue(kHkcu, g.settingsKey, "RemCompIDthis", id);
  // The LAN ID's registry copy is filled too; memory keeps it empty until
  // the next start.
  if (g.compIDthis.empty()) Reg(g).SetStringValue(kHkcu, g.settingsKey, "CompIDthis", id);
}

// The folder of a path: up to its last backslash.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

bool KeysConverted(SrvGlobals& g, const Collection<std::string>& keys,
                   const std::vector<std::string>& folders, bool (*pbOldMode)(int32_t)) {
  apiRegistry& reg = Reg(g);
  for (const std::string& folder : folders) {
    if (!keys.Exists(folder)) continue;
    int32_t mode = -1;
    try {
      mode = reg.GetLongValue(kHkcu, g.settingsKey + "\\" + folder, "ConnectMode", true);
    } catch (const Error&) {
    }
    if (pbOldMode(mode)) return false;
  }
  return true;
}

std::string AfterEquals(const std::string& field) {
  const size_t eq = field.find('=');
  return eq == std::string::npos ? "" : field.substr(eq + 1);
}

}  // namespace tov::computers_internal
