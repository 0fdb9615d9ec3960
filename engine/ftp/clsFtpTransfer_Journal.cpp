// The FTP transfer's journals: what a stopped download or upload leaves for
// the next run to finish.
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

// ---------------------------------------------------------------------------
// The transfer journal

namespace {

// A record's number in hand: six digits and the number they became, or
// "-" and 0 for none.
bool TakeSeq(const std::string& psSeq, const std::string& psAs, std::string& seq, int32_t& seq_as) {
  if (psSeq == "-" && psAs == "0") {
    seq.clear();
    seq_as = 0;
    return true;
  }
  if (psSeq.size() != 6 || !IsDigits(psSeq) || !IsDigits(psAs) || psAs.size() > 6) return false;
  seq = psSeq;
  seq_as = std::stoi(psAs);
  return true;
}

// The journal's whole lines; a last one without its end is what a stop in
// the middle of an append left, and stands for nothing.
std::vector<std::string> WholeLines(const std::string& psText) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = psText.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(psText.substr(at, end - at));
  return lines;
}

}  // namespace

std::map<std::string, std::string> clsFtpTransfer::ParseJournal(const std::string& psText,
                                                                const std::string& psCompID,
                                                                bool pbZip, std::string& seq,
                                                                int32_t& seq_as) {
  std::map<std::string, std::string> entries;
  seq.clear();
  seq_as = 0;
  // Only what this run could have written.
  const auto ours = [&](const std::string& claimed, const std::string& local) {
    return !UnclaimedName(claimed, psCompID).empty() && IsTransferName(local, true, pbZip);
  };
  for (const std::string& line : WholeLines(psText)) {
    const std::vector<std::string> f = SplitAll(line, "\t");
    if (f.size() == 3 && f[0] == "seq" && f[1].size() == 6 && IsDigits(f[1]) && IsDigits(f[2]) &&
        f[2].size() <= 6) {
      seq = f[1];
      seq_as = std::stoi(f[2]);
      continue;
    }
    // The records a pass appends: an entry made or done, with the number
    // in hand after it.
    if (f.size() == 5 && f[0] == "+") {
      std::string s;
      int32_t as = 0;
      if (ours(f[1], f[2]) && TakeSeq(f[3], f[4], s, as)) {
        entries[f[1]] = f[2];
        seq = s;
        seq_as = as;
      }
      continue;
    }
    if (f.size() == 4 && f[0] == "-") {
      if (TakeSeq(f[2], f[3], seq, seq_as)) entries.erase(f[1]);
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string claimed = line.substr(0, tab), local = line.substr(tab + 1);
    if (!ours(claimed, local)) continue;
    entries[claimed] = local;
  }
  return entries;
}

std::map<std::string, std::string> clsFtpTransfer::ReadJournal() {
  const std::string path = NativeOf(msLocalInFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseJournal(text, g_->compIDthis, g_->settings.ZipFTPtransfer, msPrevSeqNr,
                      mlPrevSeqNrAs);
}

void clsFtpTransfer::WriteJournal(const std::map<std::string, std::string>& entries) {
  std::string text;
  if (!msPrevSeqNr.empty() && mlPrevSeqNrAs > 0)
    text += "seq\t" + msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs) + "\n";
  for (const auto& [claimed, local] : entries) text += claimed + "\t" + local + "\n";
  const std::string path = NativeOf(msLocalInFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  WriteWholeFile(path, text, true);
  mJournalAppends[path] = 0;
}

std::string clsFtpTransfer::SeqFields() const {
  if (msPrevSeqNr.empty() || mlPrevSeqNrAs <= 0) return "-\t0";
  return msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs);
}

void clsFtpTransfer::RecordInJournal(const std::string& psTarget, const std::string& psRecord,
                                     bool pbDurable, const std::function<void()>& whole) {
  RecordInJournal(os::FileSystem::Place{psTarget}, psRecord, pbDurable, whole);
}

void clsFtpTransfer::RecordInJournal(const os::FileSystem::Place& psTarget,
                                     const std::string& psRecord, bool pbDurable,
                                     const std::function<void()>& whole) {
  const auto appended = mJournalAppends.find(psTarget.native.string());
  if (appended == mJournalAppends.end() || appended->second >= kCompactAfter) {
    whole();
    return;
  }
  // A line that failed may have left a part of it: the next write is whole.
  mJournalAppends.erase(appended);
  AppendLine(psTarget, psRecord + "\t" + SeqFields() + "\n", pbDurable);
  ++mJournalAppends[psTarget.native.string()];
}

void clsFtpTransfer::AppendLine(const os::FileSystem::Place& psTarget, const std::string& line,
                                bool pbDurable) {
  const std::string target = psTarget.native.string();
  bool ok = os::FileFaults::Hit(os::FileOp::kWrite, target) == 0;
  // Never through a link.
  const int fd = ok ? ::openat(psTarget.dir(), psTarget.name(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)
                    : -1;
  ok = fd >= 0;
  size_t done = 0;
  while (ok && done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (!pbDurable ||
              (os::FileFaults::Hit(os::FileOp::kSync, target) == 0 && ::fdatasync(fd) == 0));
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be written");
}

void clsFtpTransfer::SyncJournal(const os::FileSystem::Place& psTarget) {
  struct stat st;
  if (::fstatat(psTarget.dir(), psTarget.name(), &st, 0) == 0) AppendLine(psTarget, "", true);
}

void clsFtpTransfer::WriteWholeFile(const std::string& target, const std::string& text,
                                    bool pbDurable) {
  std::error_code ec;
  if (text.empty()) {
    fs::remove(target, ec);
    if (ec) Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be removed");
    return;
  }
  // A fresh hidden name beside the journal, made exclusively and never through a link.
  std::filesystem::path part;
  const int fd = os::CreatePartFile(target, &part, 0644);
  const std::string temp = part.string();
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (!pbDurable || ::fsync(fd) == 0);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return;
  ::unlink(temp.c_str());
  Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be written");
}

void clsFtpTransfer::ResolveJournalLocally() {
  mJournal = ReadJournal();
  std::error_code ec;
  // A staging file without an entry was not yet whole or not yet recorded:
  // its claimed copy on the server is fetched again. What a fetch stopped in
  // the middle left of one is hidden.
  const fs::path folder = NativeOf(msLocalInFolder);
  std::vector<fs::path> stray;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(std::string(".") + kStagingPrefix) ||
        (name.starts_with(kStagingPrefix) &&
         mJournal.count(name.substr(std::string(kStagingPrefix).size())) == 0))
      stray.push_back(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(folder / kStagingFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || mJournal.count(name) == 0) stray.push_back(entry.path());
  }
  for (const fs::path& path : stray) fs::remove(path, ec);
  bool changed = false, synced = false;
  for (auto& [claimed, local] : mJournal) {
    std::string staging = NativeOf(StagingPath(claimed));
    if (!fs::exists(staging, ec))
      staging = NativeOf(msLocalInFolder + "\\" + kStagingPrefix + claimed);
    if (!fs::exists(staging, ec)) continue;
    // Recorded whole: it goes in place, under a free name when its own was
    // taken meanwhile.
    if (LocalExists(local)) {
      const int32_t next = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false) + 1;
      if (!IsMessageName(local) || next > kMaxSeqNr)
        Raise(58, "clsFtpTransfer.ResolveJournal", "No free name for " + local);
      local = SixDigits(next) + local.substr(6);
      changed = true;
    }
    if (changed) WriteJournal(mJournal);
    // The records on disk before a file takes its name.
    if (!synced) SyncJournal(os::FileSystem::Place{NativeOf(msLocalInFolder + "\\" + kJournalName)});
    synced = true;
    fs::rename(staging, NativeOf(msLocalInFolder + "\\" + local));
    WriteFtpLog("clsFtpTransfer.ResolveJournal: file of an earlier run put in place: " + local,
                true);
  }
  DropStagingFolder();
}

// ---------------------------------------------------------------------------
// The upload journal

void clsFtpTransfer::ReadUploadJournal() {
  mUploads.clear();
  msPrevSeqNr.clear();
  mlPrevSeqNrAs = 0;
  const std::string path = NativeOf(msLocalOutFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  os::FileSystem& files = g_->machine().files();
  const bool zip = g_->settings.ZipFTPtransfer;
  for (const std::string& line : WholeLines(text)) {
    const std::vector<std::string> f = SplitAll(line, "\t");
    if (f.size() == 3 && f[0] == "seq" && f[1].size() == 6 && IsDigits(f[1]) && IsDigits(f[2]) &&
        f[2].size() <= 6) {
      msPrevSeqNr = f[1];
      mlPrevSeqNrAs = std::stoi(f[2]);
    } else if ((f.size() == 4 || f.size() == 6) && f[0] == "up" && (f[3] == "0" || f[3] == "1") &&
               IsTransferName(f[2], true, zip) && IsTransferName(f[1], true, zip)) {
      // A record appended in a pass carries the number in hand after it.
      if (f.size() == 6 && !TakeSeq(f[4], f[5], msPrevSeqNr, mlPrevSeqNrAs)) continue;
      mUploads[f[1]] = Upload{f[2], f[3] == "1"};
    } else if (f.size() == 4 && f[0] == "done") {
      if (TakeSeq(f[2], f[3], msPrevSeqNr, mlPrevSeqNrAs)) mUploads.erase(f[1]);
    }
  }
  // An entry whose file is gone was finished.
  std::erase_if(mUploads, [&](const auto& entry) {
    return !files.FileExists(msLocalOutFolder + "\\" + entry.first);
  });
  // A number no file here carries any more binds nothing.
  if (!msPrevSeqNr.empty() && !files.AnyMatch(msLocalOutFolder + "\\" + msPrevSeqNr + ".???")) {
    msPrevSeqNr.clear();
    mlPrevSeqNrAs = 0;
  }
}

void clsFtpTransfer::WriteUploadJournal(bool pbDurable) {
  std::string text;
  if (!msPrevSeqNr.empty() && mlPrevSeqNrAs > 0)
    text += "seq\t" + msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs) + "\n";
  for (const auto& [local, entry] : mUploads)
    text += "up\t" + local + "\t" + entry.remote + "\t" + (entry.stored ? "1" : "0") + "\n";
  const std::string path = NativeOf(msLocalOutFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  WriteWholeFile(path, text, pbDurable);
  mJournalAppends[path] = 0;
}

}  // namespace tov
