// Several computers running the whole engine against one another: a small
// LAN on the manual clock with a LAN server share, each computer its own
// machine with its registry and its groupware profile in profile files,
// each engine started the way the host starts it. Only the person at each
// computer's dialogs is scripted.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/wizards/ctlSyncPrepData.h"
#include "platform/core/Variant.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/ol/Host.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::scenario {

// One item's fields as a person compares them, by name: "Subject", "Start",
// "Body", "Categories", ... and the program's "kxSCid" and "kxFldID".
using Fields = std::map<std::string, std::string>;

// The calendar and the tasks folder of a computer's standard profile.
inline ol::mapi::Folder Calendar(const ol::testing::Standard& s) { return s.calendar; }
inline ol::mapi::Folder Tasks(const ol::testing::Standard& s) { return s.tasks; }
inline ol::mapi::Folder Contacts(const ol::testing::Standard& s) { return s.contacts; }
inline ol::mapi::Folder Family(const ol::testing::Standard& s) { return s.family; }
inline ol::mapi::Folder Notes(const ol::testing::Standard& s) { return s.notes; }
inline ol::mapi::Folder Journal(const ol::testing::Standard& s) { return s.journal; }
inline ol::mapi::Folder Drafts(const ol::testing::Standard& s) { return s.drafts; }

// A folder's items by subject, field by field, without the reminder: a copy
// rings only on the computer the item was made on unless reminders are set
// to sync.
std::map<std::string, Fields> SnapshotWithoutReminders(const ol::mapi::Folder& folder);

// The LAN server's data folder, as every computer's settings name it.
// The first line of a message file, without its CR.
std::string FirstLine(const std::filesystem::path& file);

inline constexpr const char* kServerPath = "\\\\SERVER\\ToviServer";

// One computer of the LAN: its machine, the person at it, its profile and,
// once started, its engine.
class Computer {
 public:
  // `peer`: peer-to-peer on the computers' own shares instead of the LAN
  // server.
  // `persistent_registry`: the machine keeps its registry in a file, as
  // PowerOn needs.
  Computer(os::testing::Lan& lan, os::Machine& machine, const std::string& id, bool peer,
           bool persistent_registry = false);
  ~Computer();
  Computer(const Computer&) = delete;
  Computer& operator=(const Computer&) = delete;

  const std::string& Name() const { return name_; }
  // The partner ID the LAN server's list gives this computer ("L001").
  const std::string& ID() const { return id_; }
  // The computer's own data folder as its files see it, which it shares as
  // "Tovimer_Data" in peer-to-peer mode.
  std::filesystem::path DataFolder() const;
  os::Machine& machine() { return *machine_; }
  forms::testing::ScriptedUi& user() { return *user_; }
  ol::testing::OutlookWorld& world() { return *world_; }
  const ol::testing::Standard& folders() const { return standard_; }
  bool running() const { return engine_ != nullptr; }
  SrvGlobals& g() const;

  // Starts the engine as the engine program does: "Start" with the profile
  // and the host's version. False when it did not report ready.
  bool Start();
  // Closes the engine as the host does when it closes, and waits (on the
  // manual clock) for it to shut down.
  void Stop();
  // Starts the host stand-in with the add-in and the engine classes
  // registered, as the person starting the host program: the add-in
  // starts the engine. False when the add-in did not see it ready.
  bool StartWithHost();
  // The person clicks the ribbon control of that id or, without a ribbon,
  // the menu control of that Tag in the active explorer. False when there
  // is no such control or it is disabled.
  bool Click(const std::string& id_or_tag);
  // The person closes the host: the add-in hands the engine its shutdown,
  // and the engine ends.
  void QuitHost();
  // The engine's program ends as a killed process does, the host and its
  // add-in still running: no clean-up, nothing more done or written by it.
  void KillEngine();
  // The computer follows the engine the add-in started again; false when
  // none runs.
  bool FollowEngine();
  ol::Host* host() const { return host_.get(); }
  // The add-in's log, without date stamps; empty before the host started.
  std::vector<std::string> AddinLog() const;
  // The profile closed and opened again from its files.
  void ReopenProfile();

  // The computer goes down as a crash or a power cut leaves it: no
  // "OutlookClosing", no clean-up, no release; the engine's timers never
  // fire again and nothing more is written. What the store, the registry
  // and the files had committed stays. Then the computer is made anew from
  // its files (PowerOn), its engine not started.
  void Crash();
  // The first half of Crash: the computer is off until PowerOn. Its files
  // may be changed meanwhile.
  void PowerOff();
  // A machine of the same name on the same home folder: its registry, its
  // profile files and its data folders as they are on disk.
  void PowerOn();
  bool powered() const { return machine_ != nullptr; }

  // The engine's partner object for another computer of the LAN.
  std::shared_ptr<clsComputer> Partner(const Computer& other) const;

  // The main log, without date stamps.
  std::vector<std::string> Log() const;
  // Lines of the main log holding "error#" that none of the provoked texts
  // explains.
  std::vector<std::string> UnprovokedErrors(const std::vector<std::string>& provoked = {}) const;
  // The main log's lines that hold the text.
  std::vector<std::string> LogWith(const std::string& text) const;

 private:
  os::testing::Lan& lan_;
  os::Machine* machine_;  // null while powered off
  const std::string name_;
  const bool persistent_registry_;
  const std::string zone_;
  const std::string locale_;
  // The certificates its TLS connections trust, the same after a restart.
  const std::filesystem::path trusted_ca_file_;
  const std::string id_;
  std::unique_ptr<forms::testing::ScriptedUi> user_;
  std::unique_ptr<ol::testing::OutlookWorld> world_;
  ol::testing::Standard standard_;
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<testing::RecordingSink> sink_;
  std::unique_ptr<ol::Host> host_;
  std::string addin_log_;
};

// The FTP server settings of a computer on the loopback server as the
// connection wizard leaves them: host 127.0.0.1, the server's port, the data
// folder "/ToviServer", user and password (through the cipher) and the local
// folder of its transfers. `both`: LAN and FTP at once (the LAN server's
// settings stay).
void UseFtpServer(Computer& on, const os::ftp::testing::FtpServer& server, bool both = false,
                  bool zip = false);
// The same for a server of that port and logon, run by another process.
void UseFtpServer(Computer& on, int port, const os::ftp::testing::FtpServerOptions& logon,
                  bool both = false, bool zip = false);
inline constexpr const char* kFtpDataPath = "/ToviServer";

// Has the computer monitor its contacts folders from its next engine start
// (the computers monitor calendars and tasks only).
void MonitorContacts(Computer& on);
// Has the computer monitor its notes and journal folders from its next
// engine start.
void MonitorNotesAndJournal(Computer& on);
// One of the program's settings (a number) as the options dialog leaves it.
void SetSetting(Computer& on, const std::string& name, int32_t value);
// The same for its mail folders, their read state synced.
void MonitorMail(Computer& on);

// The folder-sync wizard's data page as the sync-data job meets it: a form
// with the progress label and bar, told once when the job has ended. It
// lets go of the job there, as the page does.
class SyncDataPage : public forms::Form, public SyncDataCallback {
 public:
  explicit SyncDataPage(SrvGlobals& g);
  void SyncReady(bool pbSyncErrOccured, const std::string& psResAll) override;

  forms::Label lblProgress;
  forms::ProgressBar ProgBar;
  // What SyncReady was given, and how often it was called.
  int ready_calls = 0;
  bool errors = false;
  std::string summary;
  // Runs inside SyncReady, before the page lets go of the job.
  std::function<void()> on_ready;

 private:
  SrvGlobals& g_;
};

// What the person chose on the wizard's pages for one folder sync.
struct SyncChoices {
  std::vector<ol::mapi::Folder> folders;
  std::vector<Computer*> computers;
  // Parallel to the computers; none given when empty.
  std::vector<Variant> read_only;
  bool new_folder_id = false;
  bool empty_first = false;
  bool past_appointments = true;
  ol::mapi::Folder alt_folder;
  std::string alt_name;
  bool advanced = false;
};

// How the person at a computer runs the folder-sync wizard for one folder.
struct WizardChoices {
  // The folder's sync started, computers added to it, or the folder
  // resynced: the three ways the person opens the wizard for a folder.
  // kPlain: the wizard opened without a folder, the person picking it on
  // the folder page (the only way to the mode page).
  enum class Entry { kStart, kAddComputers, kResync, kPlain };
  Entry entry = Entry::kStart;
  // The advanced mode on the mode page: the partners hold the same items
  // already and are only marked synced.
  bool advanced = false;
  bool past_appointments = true;
  // The computers, by name, ticked on the read-only page; the question
  // that follows is answered Yes.
  std::set<std::string> read_only;
  // Resync: the partners empty their copy (after a backup) first, the
  // folder gets a new folder ID, the files waiting for every listed
  // partner are deleted, the duplicates here are removed.
  bool empty_first = false;
  bool new_folder_id = false;
  bool delete_waiting = false;
  bool remove_duplicates = false;
  // The person cancels while the data is prepared and answers Yes.
  bool cancel_while_preparing = false;
  // The person's own way into the wizard (a dialog's button) in place of
  // the entry's monitor call.
  std::function<void()> open;
};

// The LAN: computers PCA and PCB (PCC on demand) in client-server mode on the
// LAN server SERVER's share ToviServer, or peer-to-peer, each computer
// writing its messages for a partner into its own shared data folder.
class ScenarioTest : public ::testing::Test {
 public:
  // kFtp: the computers meet on the loopback FTP server instead; kFtpZip
  // the same in zip mode.
  enum class Mode { kServer, kPeer, kFtp, kFtpZip };
  // The name of a test run in one mode, for INSTANTIATE_TEST_SUITE_P.
  static std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
    return info.param == Mode::kPeer     ? "PeerToPeer"
           : info.param == Mode::kFtp    ? "FtpServer"
           : info.param == Mode::kFtpZip ? "FtpServerZipped"
                                         : "LanServer";
  }

  // A folder of a computer's standard profile.
  using FolderPick = ol::mapi::Folder (*)(const ol::testing::Standard&);

  // An item's fields as a person reads them, and the items of a folder by
  // subject. A contact gives its names, company, e-mail addresses, every
  // telephone number, its addresses, dates, sensitivity, user fields,
  // attachments and picture. With the machine the item is on, a note,
  // journal entry or contact also gives its "kxSCid" and "kxFldID".
  static Fields Read(const ol::mapi::Message& item, os::Machine* on = nullptr);
  // With the program's item and folder IDs as that computer keeps them.
  static Fields Read(Computer& on, const ol::mapi::Message& item);
  // A mail from "Ann Sender" arrives in the computer's Inbox, unread, sent
  // now, with its own internet message ID.
  static ol::mapi::Message Deliver(Computer& to, const std::string& subject,
                                   const std::string& message_id, ol::testing::Values values = {});
  static std::vector<ol::mapi::Message> Items(const ol::mapi::Folder& folder);
  static ol::mapi::Message Find(const ol::mapi::Folder& folder, const std::string& subject);

 protected:
  // `persistent_registry`: each machine's registry in a file of its home,
  // for tests that crash a computer and start it again from its files.
  // `zones`: a computer's time zone by its name ("PCA"); UTC for the others.
  // `locales`: its locale the same way; "en_US" for the others.
  explicit ScenarioTest(Mode mode = Mode::kServer, bool persistent_registry = false,
                        std::map<std::string, std::string> zones = {},
                        std::map<std::string, std::string> locales = {});
  ~ScenarioTest() override;

  Computer& A() { return Get("PCA"); }
  Computer& B() { return Get("PCB"); }
  // Adds PCC to the LAN the first time.
  Computer& C();
  // Adds another computer to the LAN the first time, with its partner ID.
  Computer& AddComputer(const std::string& name, const std::string& id);
  Computer& Get(const std::string& name) { return *computers_.at(name); }

  // Starts every computer's engine; the test fails when one does not start.
  void StartAll();

  // The folder put into sync from `from` with the computers `to` as the
  // folder-sync wizard does it: the sync-data job started on `from` with
  // the choices (their folders and computers are these), each partner
  // reading the frame until its folder is synced, then `from` reading the
  // sync-merge items, until nothing waits between them. The folders are
  // picked by `pick` on each computer. Returns the folder ID.
  std::string SyncFolder(Computer& from, const std::vector<Computer*>& to, FolderPick pick,
                         SyncChoices choices = {});
  // The same through the real wizard on `from`, the person at its screen
  // choosing the computers `to` and the options; then the partners read
  // until nothing waits between them. Returns the folder ID (empty when the
  // wizard did not reach its data page).
  std::string SyncFolderThroughWizard(Computer& from, const std::vector<Computer*>& to,
                                      FolderPick pick, WizardChoices options = {});
  // Its first half: the person walks the wizard on `from` to its data page,
  // which starts the job. Null, and a failure, when it did not get there.
  frmSyncWiz* WalkSyncWizardToDataPage(Computer& from, const std::vector<Computer*>& to,
                                       FolderPick pick, const WizardChoices& options = {});
  // Its second half without the reading: the job runs to its end, the
  // person clicks Next to the last page and Finish.
  void FinishSyncWizard(Computer& from, frmSyncWiz& wizard);
  // The folder-sync wizard shown on the computer; null when none is.
  static frmSyncWiz* OpenSyncWizard(Computer& on);
  // An item the person made on each computer, as a finished folder sync
  // leaves it: every copy with the first computer's new item ID and the
  // folder's ID. Returns the item ID.
  std::string PutSyncedItem(const std::vector<Computer*>& on, FolderPick pick,
                            ol::testing::Values values);

  // Starts the folder sync on `from` as the wizard's data page does: while
  // the wizard is open monitoring is stopped and gbCreatingSyncData set; the
  // page makes the job in goCreateSyncData, gives it the choices, its label
  // and bar and itself as the callback, then calls Start (the timer drives
  // the rest) or CreateAdvanced (done on return). The wizard stays open
  // until CloseSyncWizard.
  std::shared_ptr<SyncDataPage> StartFolderSync(Computer& from, const SyncChoices& choices);
  // The wizard closes: the flag cleared and monitoring started again.
  void CloseSyncWizard(Computer& from);
  // Runs `from`'s timers until its sync-data job has been released (at most
  // `limit_ms`).
  void RunUntilSyncDataDone(Computer& from, int64_t limit_ms = 120000);

  // Runs every engine's timers on the manual clock until no reading run or
  // other short work is under way (at most `limit_ms`).
  void RunUntilIdle(int64_t limit_ms = 120000);
  // Whether a running engine has a reading run or other short work under way.
  bool Busy();
  // Whether a running engine's FTP transfer is under way.
  bool FtpBusy();
  // Has the computer read its partners' messages now, as its reading timer
  // does, and runs until the reading is done. In FTP mode the reading's
  // transfer fetches what waits on the server first.
  void ReadMessages(Computer& reader);
  // FTP mode: the computer's manager runs a two-way transfer now, as its
  // transfer timer does, and the LAN runs until it has ended.
  void TransferFiles(Computer& on);
  // The loopback FTP server of FTP mode; null in the other modes.
  os::ftp::testing::FtpServer* ftp_server() { return ftp_server_.get(); }
  // A new server on the same tree with these fault switches; every
  // computer's settings follow it to its port, and with TLS every computer
  // trusts its certificate.
  void ReplaceFtpServer(os::ftp::testing::FtpServerOptions options);
  // The certificates a computer's TLS connections trust, a file of its own.
  std::filesystem::path TrustFile(const Computer& on) const;
  // LAN server mode: the loopback FTP server as well, as the connection
  // wizard leaves it. The computers `both` meet their partners on both;
  // those of `ftp_only` leave the LAN server's list and meet only on FTP.
  void MeetOnFtpServer(const std::vector<Computer*>& both, const std::vector<Computer*>& ftp_only);
  // FTP mode: the folder of the server tree where `from` leaves files for
  // `to`, and the local folders of the transfer.
  std::filesystem::path FtpFolder(const Computer& from, const Computer& to) const;
  std::filesystem::path FtpOut(const Computer& from, const Computer& to) const;
  std::filesystem::path FtpIn(const Computer& at, const Computer& from) const;

  // The message files waiting in the folder `from` writes for `to`.
  std::vector<std::string> MessagesWaiting(const Computer& from, const Computer& to) const;
  // A waiting message as the partner's reader takes it: the header file's
  // first line and the rows after it.
  struct WaitingMessage {
    std::string file;
    std::string first_line;
    std::vector<ItemGeneral::TxtDataRow> rows;
  };
  std::vector<WaitingMessage> ReadWaiting(const Computer& from, const Computer& to) const;
  std::filesystem::path ServerFolder() const { return server_; }
  std::filesystem::path MessageFolder(const Computer& from, const Computer& to) const;

  // Every computer's log is free of unprovoked "error#" lines.
  void ExpectNoUnprovokedErrors(const std::vector<std::string>& provoked = {});

  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};

 private:
  Computer& Add(const std::string& name, const std::string& id);
  void WriteServerList();
  // A folder of a kind the sync-data job does not write yet, marked synced
  // on every side as a finished sync leaves it.
  std::string MarkFolderSynced(Computer& from, const std::vector<Computer*>& to, FolderPick pick);
  // Each computer's partner keys and data folders as the connection wizard
  // leaves them on both sides.
  void WirePeers();

  // FTP mode: the server tree and "CnfComputers.txt" as the connection
  // wizard leaves them, each computer's folder and its partners' in it.
  void WriteFtpServerTree();

  bool Ftp() const { return mode_ == Mode::kFtp || mode_ == Mode::kFtpZip; }
  // Whether the computer meets partners on the FTP server, and whether two
  // computers' messages travel through it.
  bool OnFtp(const Computer& c) const { return Ftp() || ftp_members_.count(c.Name()) > 0; }
  bool OverFtp(const Computer& from, const Computer& to) const { return OnFtp(from) && OnFtp(to); }

  const Mode mode_;
  std::unique_ptr<os::ftp::testing::FtpServer> ftp_server_;
  const bool persistent_registry_;
  const std::map<std::string, std::string> zones_;
  const std::map<std::string, std::string> locales_;
  const std::filesystem::path server_ = tmp_.path() / "server" / "ToviServer";
  std::map<std::string, std::unique_ptr<Computer>> computers_;
  // LAN server mode with the FTP server as well: the computers on it, and
  // those of them that left the LAN server.
  std::set<std::string> ftp_members_;
  std::set<std::string> off_lan_;
};

// The person at the computer changes an appointment or task; its engine
// sends the change as the change detection hands it over.
void Change(Computer& on, ScenarioTest::FolderPick pick, const std::string& subject,
            ol::testing::Values values);

// The copies as a finished sync leaves them: the mirrors of what was last
// sent in step with each appointment (or task) of the folder.
void SetMirrors(const std::vector<Computer*>& on, ScenarioTest::FolderPick pick, bool tasks);

}  // namespace tov::scenario
