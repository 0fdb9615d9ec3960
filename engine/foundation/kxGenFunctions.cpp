/*
 * General helpers for system queries, separated lists, dates, checksums, running programs and
 * deleting folders. They reach the system, the files and the log through FoundationContext and
 * keep no state of their own between calls. Several log a failure and return a fallback such as an
 * empty list, while others raise an error, so a caller has to know which kind it uses. The list
 * helpers build on kxSplit, and the key helpers expect entries of the form key=value.
 */
#include "engine/foundation/kxGenFunctions.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "engine/foundation/clsLogging.h"
#include "platform/core/Text.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Does nothing without a main log, so the helpers also work before one has been set.
void Log(FoundationContext& ctx, const std::string& entry) {
  if (ctx.mainLog) ctx.mainLog->WriteToLog(entry);
}

// The text before "=", or the whole entry when it has none.
std::string_view KeyOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

const char kProcDelFolder[] = "kxGenFunctions.kxDelFolder: ";

}  // namespace

std::string kxGetThisComputerName(FoundationContext& ctx) {
  char buffer[51] = {};
  // Goes in as the room offered and comes back as the length of the name, which the result is cut
  // to.
  uint32_t size = 50;
  if (!ctx.machine().system().GetComputerNameA(buffer, &size))
    Raise(err::kInvalidCall, "genFunctions->kxGetThisComputerName",
          "Unable to determine the computername");
  return std::string(buffer, size);
}

// An empty text gives no parts at all, while "a;b;" gives "a", "b" and an empty third part. An
// empty separator raises an error that is caught below, so the caller gets an empty list and a log
// entry.
std::vector<std::string> kxSplit(FoundationContext& ctx, std::string_view text,
                                 std::string_view separator) {
  try {
    if (separator.empty()) Raise(err::kInvalidCall, "kxSplit");
    std::vector<std::string> parts;
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t at = rest.find(separator);
      if (at == std::string_view::npos) {
        parts.emplace_back(rest);
        break;
      }
      parts.emplace_back(rest.substr(0, at));
      rest.remove_prefix(at + separator.size());
      // The loop ends once nothing is left, so the empty part behind a final separator has to be
      // added here.
      if (rest.empty()) parts.emplace_back();
    }
    return parts;
  } catch (const Error& e) {
    Log(ctx, "GenFunctions.kxSplit: err# " + std::to_string(e.Number()) + " " + e.Description());
    return {};
  }
}

// version_name keeps the caller's value when no branch matches, for example on platform 2 with
// version 6.3, so the caller should set it beforehand.
void kxGetOSVersion(FoundationContext& ctx, int32_t& platform_id, std::string& version_name,
                    std::string& build_text) {
  os::OsVersionInfo info;
  // The Windows call needs the size of the structure filled in before it runs.
  info.dwOSVersionInfoSize = 148;
  ctx.machine().system().GetVersionExA(&info);
  platform_id = static_cast<int32_t>(info.dwPlatformId);
  std::string csd = kxStripNull(std::string_view(info.szCSDVersion, sizeof info.szCSDVersion));
  const uint32_t major = info.dwMajorVersion, minor = info.dwMinorVersion;
  if (platform_id == 1) {
    if (minor == 0)
      version_name = "95";
    else if (minor == 10)
      version_name = "98";
    else if (minor == 90)
      version_name = "ME";
    // The test for empty text comes first because back() must not be called on an empty string.
    if (!Trim(csd).empty() && csd.back() == 'A') csd = " Second Edition";
  } else if (platform_id == 2) {
    if (major == 3)
      version_name = "NT 3.51";
    else if (major == 4)
      version_name = "NT 4.0";
    else if (major == 5 && minor == 0)
      version_name = "2000";
    else if (major == 5 && minor == 1)
      version_name = "XP";
    else if (major == 5 && minor == 2)
      version_name = ".NET server";
    else if (major == 6 && minor == 0)
      version_name = "Vista";
    else if (major == 6 && minor == 1)
      version_name = "Windows 7";
    else if (major == 6 && minor == 2)
      version_name = "Windows 8";
    else if (major == 7)
      version_name = "Windows 8?";
  }
  // Windows 9x repeats the version in the high word of the build number, so only the low 16 bits
  // are shown.
  build_text = "Build " + std::to_string(info.dwBuildNumber & 0xFFFF);
  if (!csd.empty()) build_text += " " + csd;
}

// Expects a whole buffer with its terminator: text without a null character gives an empty string,
// not the text itself.
std::string kxStripNull(std::string_view text) {
  size_t at = text.find('\0');
  return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
}

// Finds the program registered for HTM files by means of a small temporary page, then opens the
// address with it. Returns 0 on success, 1 when no program was found and 2 when the launch failed.
// The file name is appended directly, so tempDir must end with a separator.
int32_t kxOpenInBrowser(FoundationContext& ctx, const std::string& address) {
  const os::System& sys = ctx.machine().system();
  const std::string page = ctx.tempDir + "tovitemphtm.HTM";
  {
    os::TextFile out(ctx.machine().files(), page, os::TextFile::Mode::Output);
    out.Print("<HTML> <\\HTML>");
    // The page must exist on disk, complete and closed, before the lookup below.
    out.Close();
  }
  std::string program;
  int32_t found = sys.FindExecutableA(ctx.machine().files().Resolve(page).string(), &program);
  // Removed before the result is examined, so the page does not stay behind when no program was
  // found.
  try {
    ctx.machine().files().Kill(page);
  } catch (const Error&) {
    // Already gone.
  }
  program = Trim(program);
  // The Windows shell calls report success with a value above 32.
  if (found <= 32) return 1;
  return sys.ShellExecuteOpen(program, address) <= 32 ? 2 : 0;
}

// Compares trimmed parts but keeps the others as they were, and removes every match. Taking "b"
// out of "a; b;c;b" with ";" gives "a;c".
std::string kxRemoveFromList(FoundationContext& ctx, std::string_view list, std::string_view entry,
                             std::string_view separator) {
  std::string result;
  for (const auto& part : kxSplit(ctx, list, separator)) {
    if (Trim(part) == entry) continue;
    result += part;
    result += separator;
  }
  if (!result.empty() && std::string_view(result).substr(result.size() - 1) == separator)
    result.pop_back();
  return result;
}

int32_t kxCountFiles(FoundationContext& ctx, const std::string& folder) {
  int32_t count = 0;
  for (const auto& name : ctx.machine().files().List(folder + "\\*.*", os::vbNormal))
    if (name != "." && name != "..") ++count;
  return count;
}

// Tries the text as given, then with dots turned into slashes; that change is also seen by the
// caller, as date_text is a reference. Empty text gives NoDate, while unreadable text is logged
// and gives date zero.
Date kxCDate(FoundationContext& ctx, std::string& date_text) {
  if (date_text.empty()) return Date::NoDate();
  auto convert = [](const std::string& text) -> std::optional<Date> {
    auto d = os::date::ParseFixed(text);
    if (!d) return std::nullopt;
    return os::date::ParseFixed(os::date::FormatFixed(*d));  // to the second
  };
  if (auto d = convert(date_text)) return *d;
  date_text = Replace(date_text, ".", "/");
  if (auto d = convert(date_text)) return *d;
  Log(ctx, "kxGenFunctions.kxCDate: error converting date string " + date_text);
  return Date(0.0);
}

std::string kxGetTempDir(FoundationContext& ctx) {
  char buffer[512] = {};
  uint32_t n = ctx.machine().system().GetTempPathA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs, so such a result means there
  // is no usable path. A failed call returns 0 and leaves the zeroed buffer, which also ends as an
  // empty string.
  if (n >= sizeof buffer) return {};
  return kxStripNull(std::string_view(buffer, sizeof buffer));
}

// Quotes group text and are dropped; a backslash is an ordinary character and does not escape
// them. An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> argv;
  std::string current;
  // have tells an empty quoted argument from no argument: a "" b gives three arguments, while
  // extra blanks give none.
  bool quoted = false, have = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) argv.push_back(std::move(current));
      // A moved-from string has no defined content, so it is cleared before the next argument.
      current.clear();
      have = false;
    } else {
      current.push_back(c);
      have = true;
    }
  }
  if (have) argv.push_back(std::move(current));
  return argv;
}

bool kxShellAndWait(FoundationContext& ctx, const std::string& command_line) {
  std::vector<std::string> argv = SplitCommandLine(command_line);
  if (argv.empty()) Raise(err::kInvalidCall, "kxGenFunctions.kxShellAndWait");
  // Checked first, so a missing program raises a file error and is not confused with a false
  // result from the run.
  if (!os::FindProgram(argv[0])) Raise(err::kFileNotFound, "kxGenFunctions.kxShellAndWait");
  return ctx.machine().system().RunAndWait(argv);
}

// Adds up the bytes of the UTF-16 form, so "AB" gives 65 + 0 + 66 + 0 = 131. The order of
// characters does not count: "BA" gives the same sum.
int32_t kxStrChecksum(std::string_view text) {
  if (text.empty()) return 0;
  constexpr int64_t kModulus = 2147483392;
  int64_t sum = 0;
  // The remainder stays below 2^31, so the cast to a signed 32-bit result cannot overflow.
  for (unsigned char b : os::text::ToUtf16Le(text)) sum = (sum + b) % kModulus;
  return static_cast<int32_t>(sum);
}

// Deletes the contents depth first and then the folder. False means that a path was empty or
// refused, or a folder could not be checked or listed, here or further down. A single file or
// folder that cannot be deleted is only logged and does not change the result.
bool kxDelFolder(FoundationContext& ctx, const std::string& psFld) {
  if (psFld.empty()) {
    Log(ctx, std::string(kProcDelFolder) + "psFld is empty!!");
    return false;
  }
  os::FileSystem& fs = ctx.machine().files();
  std::string current;
  std::vector<std::string> names;
  try {
    Log(ctx, std::string(kProcDelFolder) + "folder to delete: " + psFld);
    // "x\..", "x\..\" or "x\..\y" name something above x: a folder ID of
    // ".." must never delete the folder it sits in.
    for (size_t start = 0; start <= psFld.size();) {
      // Without a further separator the search returns the largest size_t, which min turns into
      // the end of the text; start then passes the size and the loop stops.
      const size_t end = std::min(psFld.find_first_of("\\/", start), psFld.size());
      const std::string_view part = std::string_view(psFld).substr(start, end - start);
      if (part == "." || part == "..") Raise(err::kBadFileName, "kxDelFolder");
      start = end + 1;
    }
    // A link on the way down would make this the deletion of its target's
    // folder of the same name.
    if (fs.LinkAbove(psFld)) {
      Log(ctx, std::string(kProcDelFolder) + "not deleted, a link on its path: " + psFld);
      return false;
    }
    // A link is removed as a link: the tree it points to is not this folder's.
    if (fs.IsLink(psFld)) {
      fs.Kill(psFld);
      Log(ctx, std::string(kProcDelFolder) + "DELETED folder " + psFld);
      return true;
    }
    // The names are gathered before anything is deleted, so the listing is not disturbed by its
    // own deletions.
    for (auto& name : fs.List(psFld + "\\*.*", os::vbDirectory)) {
      current = name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    current.clear();
  } catch (const Error& e) {
    Log(ctx, std::string(kProcDelFolder) + "error# " + std::to_string(e.Number()) +
                 " could not delete file/folder " + current + "  " + e.Description());
    return false;
  }

  bool result = true;
  for (const auto& name : names) {
    const std::string full = psFld + "\\" + name;
    bool is_folder = false;
    try {
      is_folder = (fs.GetAttr(os::JoinName(psFld, name)) & os::vbDirectory) != 0;
    } catch (const Error&) {
      // Gone, unreadable or a name holding a separator: the delete below reports it.
    }
    if (is_folder) {
      // The recursion repeats the path and link checks for each subfolder, so a linked one loses
      // its link and not the target's files.
      if (!kxDelFolder(ctx, full)) result = false;
      continue;
    }
    try {
      fs.Kill(os::JoinName(psFld, name));
      Log(ctx, std::string(kProcDelFolder) + "DELETED file " + full);
    } catch (const Error& e) {
      Log(ctx, std::string(kProcDelFolder) + "error# and continuing " + std::to_string(e.Number()) +
                   " could not delete file " + full + "  " + e.Description());
    }
  }
  try {
    // Comes last because RmDir removes only an empty folder.
    fs.RmDir(psFld);
    Log(ctx, std::string(kProcDelFolder) + "DELETED folder " + psFld);
  } catch (const Error& e) {
    Log(ctx, std::string(kProcDelFolder) + "error# and continuing " + std::to_string(e.Number()) +
                 " could not delete folder " + psFld + "  " + e.Description());
  }
  return result;
}

std::string kxGetCommonAppDataDir(FoundationContext& ctx) {
  const os::System& sys = ctx.machine().system();
  char path[261] = {};
  if (sys.SHGetFolderPathA(0x8023, path) != os::S_OK) {
    // The failed call may have left text in the buffer, so it is cleared before the second folder
    // is tried.
    std::memset(path, 0, sizeof path);
    if (sys.SHGetFolderPathA(0x801C, path) != os::S_OK) return {};
  }
  return kxStripNull(std::string_view(path, sizeof path));
}

// Line breaks that the old text has lost do not count as a change: they are put back into a copy
// at the new text's positions before comparing. New "a\r\nb" against old "ab" inserts at 1 and
// finds no difference. A break found only in the old text still counts.
bool kxIsTextChanged(std::string_view new_text, std::string_view old_text) {
  const icu::UnicodeString fresh = icu::UnicodeString::fromUTF8(
      icu::StringPiece(new_text.data(), static_cast<int32_t>(new_text.size())));
  icu::UnicodeString copy = icu::UnicodeString::fromUTF8(
      icu::StringPiece(old_text.data(), static_cast<int32_t>(old_text.size())));
  const icu::UnicodeString crlf("\r\n");
  int32_t start = 0;  // 0-based
  for (int32_t p = fresh.indexOf(crlf, start); p >= 0; p = fresh.indexOf(crlf, start)) {
    if (copy.indexOf(crlf, start) < 0) {
      if (p < copy.length())
        copy.insert(p, crlf);
      else
        copy.append(crlf);
    }
    // Moves past the CR just handled, so the same line break is not found again.
    start = p + 1;
  }
  return copy != fresh;
}

// Accepts years 1901 to 2199, or a time of day without a date. Date zero at midnight is refused,
// so the fallback of kxCDate does not pass. A value that is neither a date nor a string gives
// false.
bool IsValidDateTime(FoundationContext& ctx, const Variant& value) {
  try {
    if (value.IsEmpty()) return false;
    std::optional<Date> d;
    if (value.type() == Variant::Type::Date) {
      d = value.ToDate();
    } else if (value.IsString()) {
      if (value.ToString().empty()) return false;
      d = os::date::ParseFixed(value.ToString());
    }
    if (!d) return false;
    int year = d->Year();
    if (year >= 1901 && year <= 2199) return true;
    // A time of day without a date.
    return d->DatePart().Serial() == 0 &&
           os::date::Format(*d, "HhNnSs", os::date::Style::Fixed) != "000000";
  } catch (const Error& e) {
    std::string shown;
    // The value that caused the error may fail to convert again; the log entry is then written
    // without it.
    try {
      shown = value.ToString();
    } catch (const Error&) {
    }
    Log(ctx, "ItemGeneral.IsValidDateTime: error# (NS) " + std::to_string(e.Number()) + " " +
                 e.Description() + " for date: " + shown);
    throw Error(e.Number(), "ItemGeneral.IsValidDateTime", e.Description());
  }
}

// Replaces the entry in place, or appends it when the key is new: setting b to 3 in "a=1;b=2"
// gives "a=1;b=3". Every entry with that key is replaced.
std::string kxSetKeyValue(FoundationContext& ctx, std::string_view list, std::string_view key,
                          std::string_view value, std::string_view separator) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  // Only a quick test that saves the split; the key may also turn up inside a value or a longer
  // key, so the exact comparison follows.
  if (list.find(key) != std::string_view::npos) {
    std::vector<std::string> parts = kxSplit(ctx, list, separator);
    bool found = false;
    for (const auto& part : parts)
      if (!part.empty() && KeyOf(part) == key) found = true;
    if (found) {
      std::string result;
      for (size_t i = 0; i < parts.size(); ++i) {
        // Empty parts are dropped, but a final separator survives, because it was already added
        // behind the entry before it.
        if (parts[i].empty()) continue;
        result += KeyOf(parts[i]) == key ? entry : parts[i];
        if (i + 1 != parts.size()) result += separator;
      }
      return result;
    }
  }
  std::string result(list);
  if (!result.empty()) result += separator;
  return result + entry;
}

// The first matching entry wins, and its value may itself contain "=", since the key ends at the
// first one.
std::string kxGetKeyValue(FoundationContext& ctx, std::string_view list, std::string_view key,
                          std::string_view separator) {
  std::string found;
  bool have = false;
  if (list.find(separator) == std::string_view::npos) {
    if (KeyOf(list) == key) {
      found = list;
      have = true;
    }
  } else {
    for (const auto& part : kxSplit(ctx, list, separator)) {
      if (!part.empty() && KeyOf(part) == key) {
        found = part;
        have = true;
        break;
      }
    }
  }
  // An entry "key" or "key=" has no value and gives the same empty result as a missing key.
  if (!have || found.size() <= key.size() + 1) return {};
  return found.substr(key.size() + 1);
}

}  // namespace tov
