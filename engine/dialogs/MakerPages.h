// The maker's web pages the engine's windows open, and the rules the
// subject prefix boxes share.
#pragma once

#include <string>
#include <string_view>

namespace tov {

class SrvGlobals;

// Every "Tell me more..." link of the engine's windows: the page under the
// maker's web site it opens.
enum class MakerPage { kSubjectPrefixes, kSupport, kFtpFirewall, kFtpZip, kCompareFolders };

struct MakerPageName {
  MakerPage page;
  const char* name;
};
inline constexpr MakerPageName kMakerPages[] = {
    {MakerPage::kSubjectPrefixes, "help/subjectprefixes"},
    {MakerPage::kSupport, "support"},
    {MakerPage::kFtpFirewall, "help/ftpfirewall"},
    // Zipped FTP transfers, made in process: no outside tool to download.
    {MakerPage::kFtpZip, "help/ftpzip"},
    {MakerPage::kCompareFolders, "help/comparefolders"},
};

// makerWebSite followed by the page's name.
std::string MakerPageAddress(const SrvGlobals& g, MakerPage page);

// Opens an http or https address in the default browser; any other is
// refused and logged. A browser that cannot be found or started shows text
// 145. The procedure name goes into the log lines.
void OpenWebAddress(SrvGlobals& g, const std::string& address, const std::string& proc);

// A subject prefix goes into this computer's partner list line, whose
// fields are joined by "#$", and into partners' subjects between "[" and
// "] ": those characters and control characters never go into one.
bool IsPrefixCharacter(char32_t c);
std::string PrefixWithoutBadCharacters(std::string_view text);

}  // namespace tov
