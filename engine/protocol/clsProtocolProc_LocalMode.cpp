// Local mode LAN: moving the messages queued in the local folders to the
// LAN server, renumbered after what is there, and replaying the queued
// metadata statements on the server database.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/toDB.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

namespace {

// AppendToMetaDataTxtFile adds to this file in the local folder, and MoveLocalMsgsToLANServer has
// it replayed from there.
constexpr const char* kQueueName = "TovimerMetaData.txt";

void WriteLog(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

// "nnnnnn.ext": a message file or one of its companions, which a move
// renumbers; anything else keeps its name.
bool IsMessageFileName(const std::string& name) {
  // "000123.txt" has ten characters with the dot at index 6 and passes. "marker.txt" has the same
  // shape but fails on the digits below, so it keeps its name.
  if (name.size() != 10 || name[6] != '.') return false;
  for (size_t i = 0; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Six digits is the least width: 7 gives "000007", while 1000000 gives seven digits, a name
// IsMessageFileName does not match.
std::string LocalSixDigits(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", static_cast<int>(n));
  return buf;
}

std::string LocalPath(SrvGlobals& g) { return g.goComputers ? g.goComputers->CSlocalPath() : ""; }

// Falls back to the path in the globals while there is no computers object.
std::string ServerPath(SrvGlobals& g) {
  return g.goComputers ? g.goComputers->CSsrvPath() : g.CSsrvPath();
}

}  // namespace

// Moves the messages of each computer first and replays the queued statements last. Errors end
// here and go to the error handler; the caller is not told.
void clsProtocolProc::MoveLocalMsgsToLANServer() {
  SrvGlobals& g = g_;
  try {
    if (g.cloudMode) return;
    for (const std::shared_ptr<clsComputer>& comp : g.gaComputers) {
      if (!comp) return;
      const int32_t mode = comp->ConnectMode();
      // Only modes 0 and 2 use the LAN folder, so other computers have nothing to move to it.
      if (mode != 0 && mode != 2) continue;
      MoveMsgsToSrv(comp->SavePathLANlocal(), comp->SavePathLAN(), true);
      // Mode 2 has a second local folder that goes to the same LAN folder. It is moved after the
      // first, so its messages get the numbers behind those just moved.
      if (mode == 2) MoveMsgsToSrv(comp->SavePathFTPlocal(), comp->SavePathLAN(), false);
      // The server folder may now hold numbers past the partner's counter.
      comp->ResetSeqNrs();
    }
    WriteLog(g, "clsProtProc.MoveLocalMsgsToLANServer: ready inspecting local messages");
    // Reached even when a move failed, because MoveMsgsToSrv keeps the errors to itself.
    RunMetaDataQueries(LocalPath(g) + "\\" + kQueueName);
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("clsProtocolProc.MoveLocalMsgsToLANServer");
  }
}

// Moves the folder itself and then its Compare subfolder. No Error from MoveMsgs leaves this
// method, so one computer's failure does not stop the loop over the others.
void clsProtocolProc::MoveMsgsToSrv(const std::string& psFrom, const std::string& psTo,
                                    bool pbShowProgress) {
  SrvGlobals& g = g_;
  try {
    MoveMsgs(psFrom, psTo, pbShowProgress);
  } catch (const Error& e) {
    // A read error means the server folder cannot be reached now, so the program goes to local
    // mode. Other errors have been logged by MoveMsgs and need nothing more here.
    if (clsErrHandler::IsReadError(e.Number())) {
      WriteLog(g, "clsProtocolProc.MoveMsgsToSrv: error " + std::to_string(e.Number()) +
                      " occured; switching to localmode");
      if (g.goManager) g.goManager->SetLocalModeChangesLAN(true);
    }
    // The Compare folder is not tried after a failure. Files not yet moved are still in the local
    // folder and are listed again at the next move.
    return;
  }
  try {
    MoveMsgs(psFrom + "\\Compare", psTo + "\\Compare", pbShowProgress);
  } catch (const Error&) {
    // The compare messages wait for the next move.
  }
}

// Moves everything in psFrom to psTo, each message together with its companions. Numbered messages
// are renumbered only when the destination holds files already.
void clsProtocolProc::MoveMsgs(const std::string& psFrom, const std::string& psTo,
                               bool pbShowProgress) {
  if (WaitsIn(psFrom)) PublishBatch();
  SrvGlobals& g = g_;
  os::FileSystem& files = g.machine().files();
  // With the same folder on both sides the loop below would not end, as it runs until psFrom lists
  // empty, and MoveToviFile would delete a file as its own target.
  if (tov::Trim(psFrom) == tov::Trim(psTo)) {
    WriteLog(g, "clsProtocolProc.MoveMsgs: folder FROM and folder TO are the same!: " + psTo);
    return;
  }
  std::shared_ptr<frmProgress> progress;
  try {
    if (!files.FolderExists(psFrom)) return;
    std::vector<std::string> names = files.List(psFrom + "\\*.*");
    if (names.empty()) {
      WriteLog(g, "clsProtProc.MoveMsgs: there are no files to be moved in " + psFrom);
      return;
    }
    WriteLog(g, "clsProtProc.MoveMsgs: moving messages from " + psFrom + " to " + psTo);
    // 0 means that names are kept. If the destination is in use and the next number is 15, then
    // 000001 becomes 000015, 000002 becomes 000016 and so on, which keeps the sending order.
    int32_t next = 0;
    if (files.FolderExists(psTo) && !files.List(psTo + "\\*.*").empty()) {
      next = GetNextTxtSeqNr(psTo);
      WriteLog(g,
               "clsProtProc.MoveMsgs: destination folder already contains messages; "
               "moved msgs will be appended with next sequence number " +
                   std::to_string(next));
    }
    if (pbShowProgress) {
      const int32_t count = kxCountFiles(g, psFrom);
      // One or two files are moved without a window.
      if (count > 2) {
        progress = std::make_shared<frmProgress>(g);
        progress->NoCancel(true);
        progress->CaptionForm(g.lang ? g.lang->GetStr(1061) : "Moving files");
        progress->LabelExplain(g.lang ? g.lang->GetStr(1062, psFrom)
                                      : "Tovimer is moving files from the local folder " + psFrom +
                                            " to the LAN server");
        progress->MaxNrInProgBar(count);
        g.ShowToviWindow(*progress, WindowWait::kNo, WindowOnTop::kBriefly);
      }
    }
    // Lets waiting window messages run, so that a progress window just shown can draw itself
    // before the move keeps the thread busy.
    g.machine().loop().DoEvents();
    int32_t moved = 0;
    // The listing comes in name order: the numbered messages first, in
    // sending order, then the markers, which keep their names. A file's
    // companions move with it; each is found in the one listing, not in a
    // listing of its own, so a folder of thousands moves in linear time.
    while (!names.empty()) {
      // An index of case-folded names with their places in the listing. Once sorted, the names
      // that share a beginning stand together and a binary search finds the first of them.
      std::vector<std::pair<std::string, size_t>> folded;
      folded.reserve(names.size());
      for (size_t i = 0; i < names.size(); ++i) folded.emplace_back(os::text::Fold(names[i]), i);
      std::sort(folded.begin(), folded.end());
      // Marks the names already moved as part of a group, so that the walk over the listing passes
      // them by.
      std::vector<bool> gone(names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        if (gone[i]) continue;
        const std::string& name = names[i];
        gone[i] = true;
        std::vector<std::string> group = {name};
        // Cuts the last four characters, a dot and three letters: "000001.txt" gives "000001".
        const std::string base = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
        const std::string prefix = os::text::Fold(base);
        for (auto at =
                 std::lower_bound(folded.begin(), folded.end(), std::make_pair(prefix, size_t{0}));
             at != folded.end() && at->first.starts_with(prefix); ++at) {
          // A shared beginning is not enough: for base "mark" the range also holds "marker.txt",
          // which the pattern "mark.*" leaves out. The name itself is already marked as gone and
          // is not added twice.
          if (gone[at->second] || !os::MatchesPattern(base + ".*", names[at->second])) continue;
          gone[at->second] = true;
          group.push_back(names[at->second]);
        }
        // Its companions in listing order, as a listing of the rest finds them.
        std::sort(group.begin() + 1, group.end(), os::ListingLess);
        // Markers and other names keep their names even when the messages are renumbered.
        const bool renumber = next > 0 && IsMessageFileName(name);
        MoveToviFile(name, psFrom, psTo, renumber ? next : 0, &group);
        // The number goes up once for a group, so a message and its companions share it.
        if (renumber) ++next;
        ++moved;
        if (progress) progress->NextProgBarPosition(moved);
      }
      // Files that came while the move ran go too.
      names = files.List(psFrom + "\\*.*");
    }
    if (progress) progress->Unload();
  } catch (const Error& e) {
    WriteLog(g,
             "clsProtProc.MoveMsgs: error# " + std::to_string(e.Number()) + "; raised to caller");
    // The window must be closed before the error leaves, as nothing after the raise runs here.
    if (progress) progress->Unload();
    // Raised with the same number, which MoveMsgsToSrv needs to tell a read error from others.
    Raise(e.Number(), e.Source(), e.Description());
  }
}

// Moves one file and its companions. With psGroup the names come from that list, whose first entry
// must be psName; without it the folder is listed again after each file. plNr 0 keeps the names.
void clsProtocolProc::MoveToviFile(const std::string& psName, const std::string& psFrom,
                                   const std::string& psTo, int32_t plNr,
                                   const std::vector<std::string>* psGroup) {
  SrvGlobals& g = g_;
  os::FileSystem& files = g.machine().files();
  if (tov::Trim(psFrom) == tov::Trim(psTo)) {
    WriteLog(g, "clsProtocolProcMoveToviFile: folder FROM and folder TO are the same!: " + psTo);
    return;
  }
  try {
    if (!files.FolderExists(psTo)) files.MkDir(psTo);
    const std::string base = psName.size() > 4 ? psName.substr(0, psName.size() - 4) : psName;
    // With plNr 15, "000001.txt" becomes "000015.txt", and each companion gets the same base with
    // its own extension.
    const std::string new_base = plNr > 0 ? LocalSixDigits(plNr) : base;
    std::string name = psName;
    size_t in_group = 0;
    while (!name.empty()) {
      const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      const std::string source = psFrom + "\\" + name;
      const std::string target = psTo + "\\" + (plNr > 0 ? new_base + ext : name);
      // A file can have gone since the listing was made; it is passed over and the rest of the
      // group still moves.
      if (files.FileExists(source)) {
        // A rename: a stop leaves the message in one of the two folders.
        // Across file systems Name copies and then deletes, and takes the
        // copy back when the source cannot go.
        if (files.FileExists(target)) files.Kill(target);
        files.Name(source, target);
      }
      if (psGroup != nullptr) {
        // Index 0 was psName itself, so the count goes up before it is used. An empty name ends
        // the loop.
        name = ++in_group < psGroup->size() ? (*psGroup)[in_group] : "";
        continue;
      }
      // The file just moved is no longer listed, so the first name found is the next companion; an
      // empty list ends the loop.
      const std::vector<std::string> rest = files.List(psFrom + "\\" + base + ".*");
      name = rest.empty() ? "" : rest.front();
    }
  } catch (const Error& e) {
    WriteLog(
        g, "clsProtProc.MoveToviFile: error# " + std::to_string(e.Number()) + "; raised to caller");
    Raise(e.Number(), e.Source(), e.Description());
  }
}

// Runs the queued statements in file order. The file is deleted when none has to wait, otherwise
// rewritten with those that do.
void clsProtocolProc::RunMetaDataQueries(const std::string& psSqlFile) {
  SrvGlobals& g = g_;
  os::FileSystem& files = g.machine().files();
  try {
    if (!files.FileExists(psSqlFile)) return;
    clsMetaData md(g);
    // The whole file is read and closed before anything runs, because it is deleted or rewritten
    // further down.
    std::vector<std::string> lines;
    try {
      os::TextFile file(files, psSqlFile, os::TextFile::Mode::Input);
      while (!file.Eof()) lines.push_back(file.LineInput());
      file.Close();
    } catch (const Error& e) {
      WriteLog(g, "clsProtProc.RunMetaDataQueries: could not OPEN " + psSqlFile +
                      " err#: " + std::to_string(e.Number()) + " " + e.Description());
      // A file that cannot be read stays as it is, for a later call.
      return;
    }
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
      // Once one statement has to wait, all after it wait too, untried, so that their order holds.
      // If the third of five lines meets a locked database, lines three to five are kept.
      if (!kept.empty()) {
        kept.push_back(line);
        continue;
      }
      if (line.empty()) continue;
      const std::optional<os::db::Statement> st = os::db::DecodeLine(line);
      // A line that cannot be decoded is logged and dropped, as trying it again would give the
      // same result.
      if (!st) {
        WriteLog(g, "clsProtProc.RunMetaDataQueries: line refused: " + line);
        continue;
      }
      try {
        const int32_t affected = md.ActionQuery(*st);
        // These failures are read from the object after the call. Not open and locked can pass
        // with time, so the statement is kept for another run.
        const int32_t failure = md.LastErrorNumber();
        if (failure == os::db::kNotOpen || failure == os::db::kLocked) {
          kept.push_back(line);
          continue;
        }
        WriteLog(g, "clsProtProc.RunMetaDataQueries: " + std::to_string(affected) +
                        " records are affected by query: " + toDB::Show(*st));
      } catch (const Error& e) {
        // 933 means the record is there already, so the statement counts as done and is not kept.
        // Any other error goes to the outer catch, past the rewrite, and the file keeps all its
        // lines.
        if (e.Number() != 933) throw;
        WriteLog(g,
                 "clsProtProc.RunMetaDataQueries: Query fails due to index restriction! THIS ITEM "
                 "HAS ALREADY BEEN ADDED BY ANOTHER COMPUTER. Query: " +
                     toDB::Show(*st));
      }
    }
    md.Disconnect();
    try {
      if (kept.empty()) {
        files.Kill(psSqlFile);
      } else {
        WriteLog(g, "clsProtProc.RunMetaDataQueries: the database cannot be used now; " +
                        std::to_string(kept.size()) + " queued statements are kept in " +
                        psSqlFile);
        // Output mode replaces the old content, so the statements that ran are gone from the file
        // and are not run again.
        os::TextFile out(files, psSqlFile, os::TextFile::Mode::Output);
        for (const std::string& line : kept) out.Print(line);
        out.Close();
      }
    } catch (const Error& e) {
      WriteLog(g, "clsProtProc.RunMetaDataQueries: could not " +
                      std::string(kept.empty() ? "DELETE " : "REWRITE ") + psSqlFile +
                      " err#: " + std::to_string(e.Number()) + " " + e.Description());
    }
  } catch (const Error& e) {
    WriteLog(g, "clsProtProc.RunMetaDataQueries: error# " + std::to_string(e.Number()) + " " +
                    e.Description());
  }
}

// Adds one encoded line at the end of the queue, in the form RunMetaDataQueries decodes. Appending
// keeps the statements in the order they were made, which the replay relies on.
void clsProtocolProc::AppendToMetaDataTxtFile(const os::db::Statement& psQuery) {
  SrvGlobals& g = g_;
  try {
    os::TextFile file(g.machine().files(), LocalPath(g) + "\\" + kQueueName,
                      os::TextFile::Mode::Append);
    file.Print(os::db::EncodeLine(psQuery));
    file.Close();
    WriteLog(g,
             "clsProtProc.AppendToMetaDataTxtFile: query has been appended to txt file. Appended "
             "query: " +
                 toDB::Show(psQuery));
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("clsProtocolProc.AppendToMetaDataTxtFile");
  }
}

// Puts the program folder's database file on the server when there is none yet, in the two modes
// that use the LAN folder.
void clsProtocolProc::CopyMDBtoLANserver() {
  SrvGlobals& g = g_;
  try {
    if (g.geConnectMode != 0 && g.geConnectMode != 2) return;
    os::FileSystem& files = g.machine().files();
    const std::string source =
        g.machine().system().ProgramFolder().string() + "\\" + os::db::kFileName;
    const std::string target = ServerPath(g) + "\\" + os::db::kFileName;
    // A database already on the server is left alone, since copying over it would lose its
    // records.
    if (files.FileExists(target)) return;
    // A failed copy is caught here so that its error number and text reach the log; errors from
    // the steps before it end silently in the outer catch.
    try {
      files.FileCopy(source, target);
      WriteLog(
          g,
          "clsProtProc.CopyMDBtoLANserver: Tovimer.mdb file is copied to the LAN server folder " +
              target);
    } catch (const Error& e) {
      WriteLog(g,
               "clsProtProc.CopyMDBtoLANserver: UNABLE TO COPY TOVIMER.MDB TO THE LAN SERVER! "
               "error#(ns) " +
                   std::to_string(e.Number()) + ": " + e.Description());
    }
  } catch (const Error&) {
    // Tried again at the next start: the target is still missing.
  }
}

}  // namespace tov
