// What the FTP transfer takes from a server's listing and from its own
// journal, where a server or a planted file may hold anything. The input is
// a listing and, after a line "--", a transfer journal. A name the download
// takes is a plain file name of the folder, never a hidden or temporary one;
// a claimed name belongs to this computer and goes back to the name it came
// from; a journal entry is only what this computer's run could have written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/ftp/clsFtpTransfer.h"
#include "platform/ftp/Ftpx.h"

namespace {

using tov::clsFtpTransfer;

constexpr const char* kId = "P001";

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  std::abort();
}

bool Plain(const std::string& name) {
  if (name.empty() || name.starts_with(".")) return false;
  for (const unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) return false;
  return true;
}

bool EndsXxx(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(c | 0x20);
  return tail == "xxx";
}

void Name(const std::string& name) {
  for (const bool zip : {false, true})
    for (const bool compare : {false, true})
      if (clsFtpTransfer::IsTransferName(name, compare, zip)) {
        Require(Plain(name), "a name taken is a plain file name");
        Require(!EndsXxx(name), "a name in transfer is never taken");
      }
  const std::string original = clsFtpTransfer::UnclaimedName(name, kId);
  if (!original.empty())
    Require(clsFtpTransfer::ClaimedName(original, kId) == name, "a claim goes back to its name");
  Require(clsFtpTransfer::UnclaimedName(name, "P002").empty() ||
              clsFtpTransfer::UnclaimedName(name, kId).empty(),
          "a claim belongs to one computer");
  Require(clsFtpTransfer::UnclaimedName(clsFtpTransfer::ClaimedName(name, kId), kId) == name,
          "a claimed name is this computer's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n--\n");
  const std::string_view listing = input.substr(0, split);
  for (size_t at = 0; at <= listing.size();) {
    size_t end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    std::string line(listing.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Name(tov::os::ftp::ListingName(line));
    at = end + 1;
  }
  if (split == std::string_view::npos) return 0;
  const std::string journal(input.substr(split + 4));
  for (const bool zip : {false, true}) {
    std::string seq;
    int32_t seq_as = -1;
    const auto entries = clsFtpTransfer::ParseJournal(journal, kId, zip, seq, seq_as);
    Require(seq.empty() || (seq.size() == 6 && seq_as >= 0 && seq_as <= 999999),
            "a journal's number is six digits");
    for (const auto& [claimed, local] : entries) {
      Require(!clsFtpTransfer::UnclaimedName(claimed, kId).empty(), "an entry is this computer's");
      Require(clsFtpTransfer::IsTransferName(local, true, zip), "an entry's name is taken");
    }
  }
  return 0;
}
