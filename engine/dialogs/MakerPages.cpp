/*
 * Builds the addresses of the maker's pages, opens web addresses in the default browser, and
 * filters the characters of subject prefixes. A refused address is just logged, while a failed
 * browser start also shows a message.
 */
#include "engine/dialogs/MakerPages.h"

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"

namespace tov {

std::string MakerPageAddress(const SrvGlobals& g, MakerPage page) {
  for (const MakerPageName& p : kMakerPages) {
    // Nothing is put between the two parts, so makerWebSite has to end with its own slash.
    if (p.page == page) return g.makerWebSite + p.name;
  }
  return g.makerWebSite;
}

void OpenWebAddress(SrvGlobals& g, const std::string& address, const std::string& proc) {
  const auto log = [&](const std::string& line) {
    if (g.mainLog) g.mainLog->WriteToLog(line);
  };
  if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
    log(proc + ": not opened, not a web address: " + address);
    return;
  }
  const int32_t result = kxOpenInBrowser(g, address);
  if (result == 0) return;
  g.ShowMsgBox(g.lang->GetStr(145));
  log(proc + (result == 1 ? ": default browser not found" : ": unable to start default browser"));
}

bool IsPrefixCharacter(char32_t c) {
  return c >= 32 && c != 127 && c != '#' && c != '[' && c != ']';
}

std::string PrefixWithoutBadCharacters(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    // Without the cast, a signed char would turn bytes from 0x80 up into negative numbers.
    const auto c = static_cast<unsigned char>(ch);
    // Bytes of multi-byte characters are 0x80 and above and stay.
    if (c >= 0x80 || IsPrefixCharacter(c)) out += ch;
  }
  return out;
}

}  // namespace tov
