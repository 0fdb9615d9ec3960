/*
 * Runs simulated computers on one simulated LAN, with an FTP server where the mode asks for one,
 * and steps their shared clock until the sync engines have finished. Settings go into a computer's
 * registry while it is being added, before its engine is created. Scenario calls then sync
 * folders, change items and let computers read; engine work moves on as the clock is advanced, so
 * waiting means bounded loops that advance the LAN and look at flags in the engine's globals.
 * Messages are looked for in folders that depend on the mode: the server's, a peer's own, or the
 * stops of an FTP transfer. A crash sets the old machine aside and builds a new one over the
 * stored data.
 */
#include "tests/Scenario_testing.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "addin/AddinGlobals.h"
#include "addin/Connect.h"
#include "addin/clsSrvInterface.h"
#include "engine/app/EngineClass.h"
#include "engine/app/ProductionServices.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "engine/wizards/ReSyncPages.h"
#include "engine/wizards/SyncWizPages.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ftp/FtpPowerCut_testing.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/Props.h"
#include "platform/os/TextFile.h"
#include "proppages/PageClasses.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"

namespace tov::scenario {

// Gives an empty string for a missing or empty file, since getline then leaves the line empty. A
// line ending in CR LF loses both: "abc\r\n" comes back as "abc".
std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

namespace fs = std::filesystem;

using os::testing::kHkcu;
using os::testing::kKey;
// Both are paths on a simulated machine's C drive, so they must go through files().Resolve before
// std::filesystem can use them.
constexpr const char* kQueue = "C:\\Tovimer_Queue";
constexpr const char* kData = "C:\\Tovimer_Data";

// Work the engines do in short steps; while one is armed the LAN is not
// idle. The long periodic timers (reading, folder checks) are not.
bool BusyTimers(SrvGlobals& g) {
  for (const kxTimers::Row& row : g.timers().Rows()) {
    // A suspended row will not fire by itself, and a row with no name is no timer to wait for. One
    // row that passes the filters below is enough to call the engine busy.
    if (row.name.empty() || row.suspended) continue;
    if (row.name == "GetRemoteData" || row.name == "CheckAllFldChanges") continue;
    // The FTP schedule and the watch over a transfer's component are long
    // periodic timers too.
    if (row.name == "FTPtransferData" || row.name == "FTPtestComponent") continue;
    return true;
  }
  return false;
}

// Empty and Null both become "", so a property that is not set compares equal to one that holds no
// text.
std::string Text(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return "";
  return v.ToString();
}

}  // namespace

// ---------------------------------------------------------------------------
// One computer

Computer::Computer(os::testing::Lan& lan, os::Machine& machine, const std::string& id, bool peer,
                   bool persistent_registry)
    : lan_(lan),
      machine_(&machine),
      name_(machine.ComputerName()),
      persistent_registry_(persistent_registry),
      zone_(machine.clock().Zone()),
      locale_(machine.Locale()),
      trusted_ca_file_(machine.TrustedCaFile()),
      drives_([&] {
        // Kept, like the name, zone and locale above, because PowerOn has to build an equal
        // machine after the old one is gone. Drive C is left out since Add does not name it to
        // AddMachine either.
        std::map<char, fs::path> drives = machine.files().Drives();
        drives.erase('C');
        return drives;
      }()),
      id_(id),
      user_(std::make_unique<forms::testing::ScriptedUi>(machine)),
      world_(std::make_unique<ol::testing::OutlookWorld>(
          machine, ol::testing::OutlookWorld::Options{.in_memory = false})),
      standard_(world_->StandardProfile()) {
  // A peer shares its own data folder under its own host name; another computer is pointed at the
  // share on SERVER and given a local queue. These are starting values: Add may afterwards call
  // UseCloudFolder or UseFtpServer, which overwrite or delete some of them.
  apiRegistry reg(machine.registry());
  if (peer) {
    reg.SetLongValue(kHkcu, kKey, "CSMode", 0);
    reg.SetLongValue(kHkcu, kKey, "ConnectMode", 3);
    reg.SetStringValue(kHkcu, kKey, "P2PdataPath", kData);
    fs::create_directories(DataFolder());
    // The same account on every computer of the workgroup.
    lan.AddHost(machine.ComputerName()).Share("Tovimer_Data", DataFolder()).User("user", "");
  } else {
    reg.SetLongValue(kHkcu, kKey, "CSMode", 1);
    reg.SetLongValue(kHkcu, kKey, "ConnectMode", 0);
    reg.SetStringValue(kHkcu, kKey, "CSsrvName", "SERVER");
    reg.SetStringValue(kHkcu, kKey, "CSsrvPath", kServerPath);
    reg.SetStringValue(kHkcu, kKey, "CSlocalPath", kQueue);
    reg.SetStringValue(kHkcu, kKey, "CompIDthis", id);
    // No friendly name, and no logon of its own to the server.
    reg.SetStringValue(kHkcu, kKey, "CSfriendlyName", "-");
    reg.SetLongValue(kHkcu, kKey, "CSsrvLogin", 0);
    reg.SetLongValue(kHkcu, kKey, "CSuseMDrive", 0);
  }
  reg.SetLongValue(kHkcu, kKey, "MonitorCalendar", 1);
  reg.SetLongValue(kHkcu, kKey, "MonitorTasks", 1);
  reg.SetLongValue(kHkcu, kKey, "MonitorContacts", 0);
  reg.SetLongValue(kHkcu, kKey, "MonitorNotes", 0);
  reg.SetLongValue(kHkcu, kKey, "MonitorEmail", 0);
  // No reading on a timer: a scenario says when each computer reads.
  reg.SetLongValue(kHkcu, kKey, "SyncMinutes", 0);
  reg.SetLongValue(kHkcu, kKey, "CheckOnStart", 0);
  // A restart adds to the main log, so a scenario sees all of it.
  reg.SetLongValue(kHkcu, kKey, "AppendLog", 1);
  // The person has switched the reading's progress window off.
  reg.SetLongValue(kHkcu, kKey, "ShowGRDprogress", 0);
}

namespace {

// The cipher as the connection wizard uses it for the stored password.
class QuietSink : public EncryptFailureSink {
 public:
  void LogLine(const std::string&) override {}
  // ADD_FAILURE records the error without throwing, so the set-up runs on and the test still fails
  // in the end.
  void HandleError(const std::string& proc, int32_t number, const std::string& text) override {
    ADD_FAILURE() << proc << ": " << number << " " << text;
  }
};

}  // namespace

// Takes the port and the logon from a server that is already running, so the server has to be
// built first.
void UseFtpServer(Computer& on, const os::ftp::testing::FtpServer& server, bool both, bool zip) {
  UseFtpServer(on, server.port(), server.options(), both, zip);
}

// Needs the values the constructor wrote to be there already. With both set the LAN server's
// values stay and ConnectMode is 2; without it they are deleted below and ConnectMode is 1.
void UseFtpServer(Computer& on, int port, const os::ftp::testing::FtpServerOptions& logon,
                  bool both, bool zip) {
  apiRegistry reg(on.machine().registry());
  reg.SetLongValue(kHkcu, kKey, "CSMode", 1);
  reg.SetLongValue(kHkcu, kKey, "ConnectMode", both ? 2 : 1);
  reg.SetStringValue(kHkcu, kKey, "FTPsrvName", "127.0.0.1");
  reg.SetLongValue(kHkcu, kKey, "FtpPort", port);
  reg.SetStringValue(kHkcu, kKey, "FTPsrvPath", kFtpDataPath);
  reg.SetStringValue(kHkcu, kKey, "FTPUsername", logon.user);
  reg.SetLongValue(kHkcu, kKey, "FTPnoPassive", 0);
  if (!both) {
    // The FTP server alone: no LAN server.
    for (const char* lan :
         {"CSsrvName", "CSsrvPath", "CSfriendlyName", "CSsrvLogin", "CSuseMDrive"})
      reg.DeleteValueNameDataPair(kHkcu, kKey, lan);
  }
  // The stored password must be in encrypted form, so it goes through the same cipher library the
  // machine has in its program folder. The sink and the library are declared before the cipher and
  // so outlive it.
  QuietSink sink;
  os::Library ciphlet("ciphlet.dll", on.machine().system().ProgramFolder());
  clsEncrypt cipher(sink, ciphlet, false);
  reg.SetStringValue(kHkcu, kKey, "FTPsrvPsw", cipher.Encrypt(logon.password));
  reg.SetStringValue(kHkcu, kKey, "CSlocalPath", kQueue);
  // The queue's path is one of the simulated machine; Resolve gives the real directory behind it,
  // which has to be created here.
  fs::create_directories(on.machine().files().Resolve(kQueue));
  // A first value only: WriteFtpServerTree replaces it with the ID from the FTP server's list when
  // the computer is not on a LAN server as well.
  reg.SetStringValue(kHkcu, kKey, "CompIDthis", on.ID());
  // The manager's schedule: a transfer with each reading, none on a timer
  // of its own unless a scenario says so.
  reg.SetLongValue(kHkcu, kKey, "ShowFTPprogress", 0);
  reg.SetLongValue(kHkcu, kKey, "ZipFTPtransfer", zip ? 1 : 0);
}

// Makes the computer its own server, with the server path on drive D, which Add maps only in cloud
// mode. On a machine without that drive the path leads nowhere.
void UseCloudFolder(Computer& on) {
  apiRegistry reg(on.machine().registry());
  reg.SetLongValue(kHkcu, kKey, "CloudMode", 1);
  reg.SetStringValue(kHkcu, kKey, "CSsrvName", on.Name());
  reg.SetStringValue(kHkcu, kKey, "CSsrvPath", "D:\\ToviServer");
  // The constructor wrote a queue path and "-" as the friendly name for an ordinary client; both
  // have to go again.
  for (const char* none : {"CSlocalPath", "CSfriendlyName"})
    reg.DeleteValueNameDataPair(kHkcu, kKey, none);
  reg.SetLongValue(kHkcu, kKey, "CSsrvLogin", 1);
  QuietSink sink;
  os::Library ciphlet("ciphlet.dll", on.machine().system().ProgramFolder());
  reg.SetStringValue(kHkcu, kKey, "CSsrvPsw", clsEncrypt(sink, ciphlet, false).Encrypt(""));
}

// Overrides the 0 that the constructor stored.
void MonitorContacts(Computer& on) {
  apiRegistry(on.machine().registry()).SetLongValue(kHkcu, kKey, "MonitorContacts", 1);
}

// Notes were switched off by the constructor; the journal value is not written there, so this call
// creates it.
void MonitorNotesAndJournal(Computer& on) {
  apiRegistry reg(on.machine().registry());
  reg.SetLongValue(kHkcu, kKey, "MonitorNotes", 1);
  reg.SetLongValue(kHkcu, kKey, "MonitorJournal", 1);
}

// The name is used as it is for the registry value, so a misspelt one creates a new value and
// reports nothing.
void SetSetting(Computer& on, const std::string& name, int32_t value) {
  apiRegistry(on.machine().registry()).SetLongValue(kHkcu, kKey, name, value);
}

void MonitorMail(Computer& on) {
  apiRegistry reg(on.machine().registry());
  reg.SetLongValue(kHkcu, kKey, "MonitorEmail", 1);
  reg.SetLongValue(kHkcu, kKey, "SyncMailUnreadFlag", 1);
}

// With a host running, QuitHost ends both the host and the engine, and nothing is left to do
// below. An engine without a host is cleaned up at once, without the wait that Stop makes.
Computer::~Computer() {
  if (host_) QuitHost();
  if (!engine_) return;
  SrvGlobals& g = engine_->globals();
  if (!g.gbCleaningUp) g.CleanUpGlobals();
  // g refers to globals reached through the engine, so goInt has to be released before engine_
  // lets go of it.
  g.goInt.reset();
  engine_.reset();
}

// Raises instead of following a null pointer. That is the state before Start and after Stop or
// KillEngine, so callers that may meet a stopped computer ask running() first.
SrvGlobals& Computer::g() const {
  if (!engine_) Raise(91, "scenario", "the engine of " + Name() + " is not running");
  return engine_->globals();
}

// Creates the engine, attaches a recording sink and queues the Start command. The sink must be
// attached before the command, because the result is read from the calls it recorded. On false
// engine_ stays set, so the log can still be read from the engine's own folder.
bool Computer::Start() {
  engine_ = clsInt::Create(*machine_, std::make_shared<ProductionServices>());
  sink_ = std::make_shared<testing::RecordingSink>();
  engine_->Advise(sink_);
  const std::string version = ol::Application::Open(*machine_).Version();
  // As the engine program starts it: queued, with the host's name space
  // made by the engine itself.
  engine_->AcceptCommand(vbFalse, "Start", Variant(standard_.profile), Variant(version),
                         Variant(false), Variant("fromAltAddin"));
  // The start is done once the Start timer is gone. The loop allows 100 steps of 10 ms, so one
  // second of LAN time.
  for (int i = 0; i < 100 && engine_->globals().timers().IsTimerSet("Start"); ++i) lan_.Advance(10);
  // The whole string has to match, with all arguments empty; an ExeInitReady that carries any
  // argument counts as a failed start.
  return std::find(sink_->calls.begin(), sink_->calls.end(), "ExeInitReady(;;;)") !=
         sink_->calls.end();
}

// The orderly end: the engine is told that the host closes and gets up to 400 steps of 500 ms, 200
// seconds of LAN time, to stop its timers. The check does not throw, so the engine is released
// even when the time runs out.
void Computer::Stop() {
  if (!engine_) return;
  SrvGlobals& g = engine_->globals();
  engine_->AcceptCommand(vbFalse, "OutlookClosing");
  for (int i = 0; i < 400 && !g.gbTimersStopped; ++i) lan_.Advance(500);
  EXPECT_TRUE(g.gbTimersStopped) << Name() << " did not shut down";
  g.goInt.reset();
  engine_.reset();
}

// Starts the computer the way a person does, by starting the host, and lets the add-in bring up
// the engine. The classes must be registered before the host starts, as it creates the add-in and
// the property pages from them. On false host_ stays set, and the destructor quits it.
bool Computer::StartWithHost() {
  RegisterEngineClass(*machine_);
  addin::RegisterAddinClasses(*machine_);
  proppages::RegisterPageClasses(*machine_);
  host_ = std::make_unique<ol::Host>(*machine_);
  host_->PropertyPages(proppages::kFolderSyncProgId, proppages::kOptionsProgId);
  host_->Start(true);
  std::shared_ptr<addin::AddinGlobals> state;
  // The add-in's state can be missing at first, so it is looked up again in each step, for at most
  // 200 steps of 10 ms.
  for (int i = 0; i < 200; ++i) {
    state = addin::AddinGlobals::Find(*machine_);
    if (state && state->gbInitReady) break;
    lan_.Advance(10);
  }
  if (!state || !state->gbInitReady || !state->goSrvInterface) return false;
  // The path is stored as text, so AddinLog can read the file without the add-in's state.
  addin_log_ = state->logFolder + "\\" + state->computerName + "_zoraddin.log";
  // The engine is shared with the add-in here, not created by this class, so no recording sink is
  // attached to it.
  engine_ = state->goSrvInterface->Engine();
  return engine_ != nullptr;
}

// A host with a ribbon takes the click by itself; one without needs the window whose toolbar holds
// the button, here the active explorer. Without a host the answer is false.
bool Computer::Click(const std::string& id_or_tag) {
  if (!host_) return false;
  if (host_->Ribbon()) return host_->Click(id_or_tag);
  return host_->Click(id_or_tag, host_->application().ActiveExplorer());
}

// The host has to quit first, since that is what makes the engine stop; the wait then has the same
// limit as in Stop. The host is released last, after the engine.
void Computer::QuitHost() {
  if (!host_) return;
  host_->Quit();
  if (engine_) {
    SrvGlobals& g = engine_->globals();
    for (int i = 0; i < 400 && !g.gbTimersStopped; ++i) lan_.Advance(500);
    EXPECT_TRUE(g.gbTimersStopped) << Name() << " did not shut down";
    g.goInt.reset();
    engine_.reset();
  }
  host_.reset();
}

// Ends the engine without any clean-up of its own. The component's ID is read from the engine, so
// the kill comes before the release. From here on g() raises until FollowEngine or Start supplies
// an engine.
void Computer::KillEngine() {
  if (!engine_) return;
  // The process table keeps what a killed program leaves in memory.
  EXPECT_TRUE(machine_->processes().KillProcess(engine_->globals().componentId));
  engine_.reset();
}

// Picks up the engine the add-in holds now, for instance after it has started a new one in place
// of a killed one. On false engine_ is left as it was.
bool Computer::FollowEngine() {
  const auto state = addin::AddinGlobals::Find(*machine_);
  if (!state || !state->goSrvInterface) return false;
  std::shared_ptr<clsInt> engine = state->goSrvInterface->Engine();
  // The interface may still hold an engine whose process was killed; the process table tells the
  // two apart.
  if (!engine || !machine_->processes().IsComponentRunning(engine->globals().componentId))
    return false;
  engine_ = std::move(engine);
  return true;
}

std::vector<std::string> Computer::AddinLog() const {
  if (addin_log_.empty()) return {};
  return testing::ReadLines(*machine_, addin_log_, true);
}

namespace {

// What a crashed computer leaves in memory: its machine with the dead
// engine's timers and events, the engine, the person's scripted dialogs and
// the profile's handles. A dead process runs no destructors, and these would
// write (the engine's clean-up, the profile's and the log's closing), so they
// are kept for the rest of the test process, reachable from here, which also
// keeps the leak check quiet about them.
struct DeadComputer {
  std::unique_ptr<os::Machine> machine;
  std::shared_ptr<clsInt> engine;
  std::shared_ptr<testing::RecordingSink> sink;
  std::unique_ptr<forms::testing::ScriptedUi> user;
  std::unique_ptr<ol::testing::OutlookWorld> world;
  ol::testing::Standard standard;
};
// The list lives on the heap and is not deleted: a plain static vector would be destroyed when the
// test process ends, and would run the very destructors that must not run.
std::vector<std::unique_ptr<DeadComputer>>& DeadComputers() {
  static auto* dead = new std::vector<std::unique_ptr<DeadComputer>>();
  return *dead;
}

}  // namespace

// A second call does nothing, because machine_ is null after the first. Files, logs and
// connections are dropped while the machine is still on the LAN, as each of those calls needs it;
// only then is the machine unplugged and all that refers to it moved away together.
void Computer::PowerOff() {
  if (!machine_) return;
  // Checked before anything is touched, so a refused crash leaves the computer running as it was.
  if (!persistent_registry_)
    Raise(5, "scenario", Name() + " keeps its registry in memory: a crash would lose it");
  auto dead = std::make_unique<DeadComputer>();
  // The system closes the dead process's files and frees their locks.
  if (ol::Outlook* outlook = ol::Outlook::Find(*machine_)) outlook->DropFiles();
  // Its logs' lines since the last barrier die with it.
  clsLogging::DropFiles(*machine_);
  // The dead engine's FTP connections close under the server without a
  // goodbye, as a dead process's sockets do.
  os::ftp::CutConnections(*machine_);
  dead->machine = lan_.Unplug(*machine_);
  dead->engine = std::move(engine_);
  dead->sink = std::move(sink_);
  dead->user = std::move(user_);
  dead->world = std::move(world_);
  dead->standard = std::move(standard_);
  // A moved-from value is valid but unspecified; this makes the handles empty until PowerOn
  // fetches new ones.
  standard_ = {};
  machine_ = nullptr;
  DeadComputers().push_back(std::move(dead));
}

// Builds a machine of the same name over what the old one left on disk. The settings are not
// written again, because they are in the persistent registry. No engine is started; that takes a
// call to Start.
void Computer::PowerOn() {
  if (machine_) return;
  machine_ = &lan_.AddMachine({.name = name_,
                               .locale = locale_,
                               .zone = zone_,
                               .persistent_registry = true,
                               .trusted_ca_file = trusted_ca_file_,
                               .drives = drives_});
  user_ = std::make_unique<forms::testing::ScriptedUi>(*machine_);
  world_ = std::make_unique<ol::testing::OutlookWorld>(
      *machine_, ol::testing::OutlookWorld::Options{.in_memory = false});
  standard_ = world_->StandardProfile();
}

// Leaves the computer switched on but without an engine.
void Computer::Crash() {
  PowerOff();
  PowerOn();
}

void Computer::ReopenProfile() {
  standard_ = {};  // a handle held keeps the old profile open
  standard_ = world_->Reopen();
}

// Only the peer branch of the constructor creates this folder. It is resolved through the machine,
// so it cannot be asked for while the computer is off.
fs::path Computer::DataFolder() const { return machine_->files().Resolve(kData); }

// Matches by name, because the two sides may know each other under different IDs. Slots in the
// list can be null and are skipped. A partner that is not found is recorded as a failure and
// returned as null, so callers must still check.
std::shared_ptr<clsComputer> Computer::Partner(const Computer& other) const {
  for (const auto& comp : g().gaComputers)
    if (comp && comp->Name() == other.Name()) return comp;
  ADD_FAILURE() << Name() << " has no partner " << other.Name();
  return nullptr;
}

// A running engine names its own log folder; for a stopped one the folder under the machine's home
// is used, so the log can be read after Stop or a crash too.
std::vector<std::string> Computer::Log() const {
  const std::string folder =
      engine_ ? engine_->globals().logFolder : machine_->Home().string() + "\\Tovimer";
  return testing::ReadLines(*machine_, folder + "\\" + Name() + "_Tovimer.log", true);
}

std::vector<std::string> Computer::LogWith(const std::string& text) const {
  std::vector<std::string> lines;
  for (const std::string& line : Log())
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

// A line is dropped as soon as it contains one of the provoked texts. The match is by substring:
// "error#7" also drops a line with "error#70", and an empty text would drop them all.
std::vector<std::string> Computer::UnprovokedErrors(
    const std::vector<std::string>& provoked) const {
  std::vector<std::string> errors;
  for (const std::string& line : LogWith("error#")) {
    const auto in_line = [&](const auto& text) { return line.find(text) != std::string::npos; };
    if (!std::any_of(provoked.begin(), provoked.end(), in_line)) errors.push_back(line);
  }
  return errors;
}

// ---------------------------------------------------------------------------
// The LAN

ScenarioTest::ScenarioTest(Mode mode, bool persistent_registry,
                           std::map<std::string, std::string> zones,
                           std::map<std::string, std::string> locales)
    : mode_(mode),
      persistent_registry_(persistent_registry),
      zones_(std::move(zones)),
      locales_(std::move(locales)) {
  // The servers come first, then the computers, then the list: Add reads the port and certificate
  // of a running FTP server, and the list needs all the computers to make a folder for each pair.
  // In the mode with both servers the FTP server is made later, by the first call of
  // MeetOnFtpServer.
  if (mode_ == Mode::kCloud) fs::create_directories(server_);
  if (mode_ == Mode::kServer || mode_ == Mode::kLanAndFtp) {
    fs::create_directories(server_);
    // Open to guests, and to the account every computer of the LAN logs on
    // with, as the connection wizard's logon trial finds it.
    lan_.AddHost("SERVER").Share("ToviServer", server_).Guest(true).User("user", "");
  }
  if (Ftp()) {
    ftp_server_ = std::make_unique<os::ftp::testing::FtpServer>(
        tmp_.path() / "ftproot", os::ftp::testing::FtpServerOptions{.tls = mode_ == Mode::kFtpTls});
    fs::create_directories(ftp_server_->root() / "ToviServer");
  }
  Add("PCA", "L001");
  Add("PCB", "L002");
  WriteServerList();
}

// Stop advances the LAN, so it has to run here in the body, before the members are destroyed.
ScenarioTest::~ScenarioTest() {
  for (auto& [name, computer] : computers_)
    if (computer->running()) computer->Stop();
}

Computer& ScenarioTest::Add(const std::string& name, const std::string& id) {
  // A computer without an entry gets the UTC zone and the en_US locale.
  const auto zone = zones_.find(name);
  const auto locale = locales_.find(name);
  os::Machine& machine =
      lan_.AddMachine({.name = name,
                       .locale = locale == locales_.end() ? std::string("en_US") : locale->second,
                       .zone = zone == zones_.end() ? std::string("UTC") : zone->second,
                       .persistent_registry = persistent_registry_,
                       .trusted_ca_file = tmp_.path() / "trust" / (name + ".pem"),
                       .drives = mode_ == Mode::kCloud ? std::map<char, fs::path>{{'D', cloud_}}
                                                       : std::map<char, fs::path>{}});
  auto& slot = computers_[name];
  slot = std::make_unique<Computer>(lan_, machine, id, mode_ == Mode::kPeer, persistent_registry_);
  if (mode_ == Mode::kCloud) UseCloudFolder(*slot);
  if (Ftp()) UseFtpServer(*slot, *ftp_server_, false, mode_ == Mode::kFtpZip);
  if (mode_ == Mode::kFtpTls) {
    // The certificate must lie where AddMachine was told to look: for PCA that is trust/PCA.pem
    // under the test's temporary folder.
    fs::create_directories(TrustFile(*slot).parent_path());
    fs::copy_file(ftp_server_->cert_file(), TrustFile(*slot), fs::copy_options::overwrite_existing);
    // The one setting no window writes.
    SetSetting(*slot, "FTPuseTLS", 1);
  }
  // The new slot is already in computers_, so the size is 1 for PCA, 2 for PCB and 3 for the first
  // one added later.
  if (mode_ == Mode::kLanAndFtp) {
    // PCA and PCB meet on both servers, a computer added later on FTP only.
    if (computers_.size() <= 2)
      MeetOnFtpServer({slot.get()}, {});
    else
      MeetOnFtpServer({}, {slot.get()});
  }
  return *slot;
}

Computer& ScenarioTest::C() { return AddComputer("PCC", "L003"); }

// The ID counts only on the first call; for a name that already exists the computer is returned
// unchanged. A new one makes the list and the folders be written again, so that the others have a
// place for it.
Computer& ScenarioTest::AddComputer(const std::string& name, const std::string& id) {
  if (!computers_.count(name)) {
    Add(name, id);
    WriteServerList();
  }
  return Get(name);
}

// Rebuilds the list from computers_, so it can be called again after each change. Peers and
// FTP-only modes have lists of their own and return early; with both servers the FTP tree is
// written first and the LAN list follows. A LAN line reads
// "L001=PCA#$OldName=PCA#$FriendlyName=-#$Prefix=".
void ScenarioTest::WriteServerList() {
  if (mode_ == Mode::kPeer) return WirePeers();
  if (Ftp()) return WriteFtpServerTree();
  if (ftp_server_) WriteFtpServerTree();
  std::string list;
  for (const auto& [name, computer] : computers_) {
    if (off_lan_.count(name)) continue;
    // In the cloud the wizard registers no friendly name.
    list += computer->ID() + "=" + name + "#$OldName=" + name +
            (mode_ == Mode::kCloud ? "#$FriendlyName=" : "#$FriendlyName=-") + "#$Prefix=\r\n";
    // The sender's name comes first: PCA/PCB holds what PCA wrote for PCB.
    for (const auto& [other, unused] : computers_)
      if (other != name && !off_lan_.count(other)) fs::create_directories(server_ / name / other);
  }
  os::testing::WriteFile(server_ / "CnfComputers.txt", list);
}

void ScenarioTest::WriteFtpServerTree() {
  const fs::path data = ftp_server_->root() / "ToviServer";
  std::string list;
  int number = 0;
  for (const auto& [name, computer] : computers_) {
    if (!OnFtp(*computer)) continue;
    // The members are counted as they come, giving 1R001, 1R002 and so on; computers not on FTP
    // use up no number. The numbers are dealt out anew with each rewrite, and the registry values
    // below follow them.
    const std::string id = "1R00" + std::to_string(++number);
    list += id + "=" + name + "#$OldName=" + name + "#$FriendlyName=-#$Prefix=\r\n";
    // The computer's ID there; on the FTP server alone also its own.
    apiRegistry reg(computer->machine().registry());
    reg.SetStringValue(kHkcu, kKey, "RemCompIDthis", id);
    // A computer on both servers keeps its LAN ID, such as L001, beside its remote one. A computer
    // on FTP alone has the same 1R00 number in both values.
    if (Ftp() || off_lan_.count(name)) reg.SetStringValue(kHkcu, kKey, "CompIDthis", id);
    for (const auto& [other, peer] : computers_)
      if (other != name && OnFtp(*peer)) fs::create_directories(data / name / other / "Compare");
  }
  os::testing::WriteFile(data / "CnfComputers.txt", list);
}

// Each computer numbers its partners for itself, so an ID means something only on the computer
// that holds it: with two computers, P001 is PCB on PCA and PCA on PCB.
void ScenarioTest::WirePeers() {
  for (auto& [name, computer] : computers_) {
    apiRegistry reg(computer->machine().registry());
    int number = 0;
    // The partners this computer registered, in its own data folder.
    std::string list;
    for (const auto& [other, unused] : computers_) {
      if (other == name) continue;
      const std::string id = "P00" + std::to_string(++number);
      const std::string key = std::string(kKey) + "\\" + id;
      reg.SetStringValue(kHkcu, key, "MachineName", "\\\\" + other);
      reg.SetStringValue(kHkcu, key, "Share", "\\\\" + other + "\\Tovimer_Data");
      reg.SetLongValue(kHkcu, key, "Login", 0);
      reg.SetLongValue(kHkcu, key, "ShareLogin", 0);
      reg.SetStringValue(kHkcu, key, "FriendlyName", "-");
      reg.SetLongValue(kHkcu, key, "ConnectMode", 0);
      // A computer reads from the folder with its own name in the partner's share: PCA reads
      // \\PCB\Tovimer_Data\PCA. The next line makes the other half, the folder in its own share
      // that the partner reads from.
      reg.SetStringValue(kHkcu, key, "PathToData", "\\\\" + other + "\\Tovimer_Data\\" + name);
      fs::create_directories(computer->DataFolder() / other);
      list += id + "=" + other + "#$OldName=" + other + "#$FriendlyName=-#$Prefix=\r\n";
    }
    os::testing::WriteFile(computer->DataFolder() / "CnfComputers.txt", list);
  }
}

// Computers already running are skipped, so it can be called again after one was stopped. The
// first failed start ends the method, because FAIL returns; the computers after it are not
// started.
void ScenarioTest::StartAll() {
  for (auto& [name, computer] : computers_) {
    if (!computer->running()) {
      const bool started = computer->Start();
      if (!started) {
        std::string tail;
        const std::vector<std::string> log = computer->Log();
        // Takes at most the last 30 lines: with 45 lines it starts at index 15. The test on the
        // size is needed because the subtraction would wrap around for a shorter log.
        for (size_t i = log.size() > 30 ? log.size() - 30 : 0; i < log.size(); ++i)
          tail += "\n  " + log[i];
        for (const auto& shown : computer->user().ShownNamed("frmMessage"))
          tail += "\n  message: " + shown.Text("lblMessage");
        FAIL() << name << " did not start; its log ends:" << tail;
      }
    }
  }
}

std::string ScenarioTest::SyncFolder(Computer& from, const std::vector<Computer*>& to,
                                     FolderPick pick, SyncChoices choices) {
  // The same pick is applied to each computer's own folders, which is how the matching folder on a
  // partner is found below.
  const ol::mapi::Folder source = pick(from.folders());
  // The folder and the partners given as arguments replace whatever the caller put in choices,
  // which is a copy.
  choices.folders = {source};
  choices.computers = to;
  const std::shared_ptr<SyncDataPage> page = StartFolderSync(from, choices);
  // An advanced job is not waited for: ready_calls is checked just after, so CreateAdvanced must
  // have reported back by the time it returns.
  if (!choices.advanced) RunUntilSyncDataDone(from);
  CloseSyncWizard(from);
  EXPECT_EQ(page->ready_calls, 1) << "the sync-data job of " << from.Name() << " did not end";
  EXPECT_FALSE(page->errors) << page->summary;
  // Each partner reads the frame, then the computer that started reads
  // what they sent back (their own items, the partner lists), until
  // nothing waits between them.
  std::vector<Computer*> all = to;
  all.insert(all.begin(), &from);
  const auto waiting = [&](Computer& reader) {
    for (Computer* sender : all)
      if (sender != &reader && !MessagesWaiting(*sender, reader).empty()) return true;
    return false;
  };
  for (Computer* other : to) {
    ReadMessages(*other);
    const ol::mapi::Folder theirs = pick(other->folders());
    const std::shared_ptr<clsComputer> back = other->Partner(from);
    if (back) {
      EXPECT_TRUE(other->g().gofldmon->IsSyncedWithComp(theirs, *back))
          << theirs.Name() << " of " << other->Name() << " is not synced with " << from.Name();
    }
  }
  // A reading may produce new messages, so the rounds go on until one finds nothing waiting. Four
  // is the limit, so that a message nobody consumes cannot keep the loop going for ever.
  for (int round = 0; round < 4; ++round) {
    bool read = false;
    for (Computer* reader : all) {
      if (!waiting(*reader)) continue;
      ReadMessages(*reader);
      read = true;
    }
    if (!read) break;
  }
  return from.g().gofldmon->GetFldID(source);
}

// Only a wizard that is shown counts. The pointer is not owned by the caller and is of no use once
// the wizard has closed, so callers ask again after each step of the clock.
frmSyncWiz* ScenarioTest::OpenSyncWizard(Computer& on) {
  for (forms::Form* f : on.user().ui().Forms())
    if (auto* w = dynamic_cast<frmSyncWiz*>(f); w && w->IsShown()) return w;
  return nullptr;
}

// Scripts the person's clicks, opens the wizard and advances the clock until the data page is
// reached. The wizard it returns is still open with its job under way, so FinishSyncWizard or a
// cancel has to follow. On failure it records the fault, closes the wizard and returns null.
frmSyncWiz* ScenarioTest::WalkSyncWizardToDataPage(Computer& from, const std::vector<Computer*>& to,
                                                   FolderPick pick, const WizardChoices& options) {
  const ol::mapi::Folder source = pick(from.folders());
  std::set<std::string> chosen;
  for (const Computer* c : to) chosen.insert(c->Name());
  // The person's clicks up to the data page, which starts the job.
  forms::testing::ScriptedUi* person = &from.user();
  // The folder page's row numbers count the monitored folders in order.
  int32_t folder_nr = 0;
  // Positions count from 1: the folder at index 2 gets number 3. Zero means not found so far,
  // which is also what ends the loop at the first match.
  if (const auto all = from.g().gofldmon->GetAllMonFldsOrdered(false, false))
    for (size_t i = 0; i < all->size() && folder_nr == 0; ++i)
      if ((*all)[i].EntryID() == source.EntryID()) folder_nr = static_cast<int32_t>(i) + 1;
  // The script must be in place before the wizard opens below. It captures its values by copy; the
  // one pointer in it is to the scripted person, who belongs to the computer.
  from.user()
      .On("frmSyncWiz")
      .Do("walk the wizard to its data page", [chosen, options, person, folder_nr](forms::Form& f) {
        auto& w = dynamic_cast<frmSyncWiz&>(f);
        // A row shows three characters before the computer's name; they are cut off and the rest
        // is trimmed. A row shorter than that would make substr throw.
        const auto named = [](forms::ListBox& list, int32_t row) {
          return Trim(list.List(row).substr(3));
        };
        // One turn handles one page: each cast below fits a page of its own class and does nothing
        // on the others, then Next is clicked. Thirty turns are the limit, in case the pages run
        // in a circle.
        for (int guard = 0; guard < 30 && w.CurrentStep() != 14; ++guard) {
          const int16_t step = w.CurrentStep();
          if (auto* page = dynamic_cast<ctlSyncFolders*>(w.Page(step))) {
            forms::ListBox& list =
                page->lstFldSingle.Visible() ? page->lstFldSingle : page->LstFldMulti;
            for (int32_t row = 0; row < list.ListCount(); ++row) {
              if (list.ItemData(row) != folder_nr) continue;
              // The list for a single folder also needs its current row set; the list for several
              // folders only has its rows ticked.
              if (&list == &page->lstFldSingle) list.ListIndex(row);
              list.Selected(row, true);
            }
          }
          if (auto* mode = dynamic_cast<ctlSyncMode*>(w.Page(step)))
            (options.advanced ? mode->optAdvanced : mode->optStandard).Value(true);
          if (auto* ro = dynamic_cast<ctlSyncReadOnly*>(w.Page(step))) {
            bool any = false;
            for (int32_t row = 0; row < ro->lstSyncs.ListCount(); ++row) {
              const bool tick = options.read_only.count(named(ro->lstSyncs, row)) > 0;
              ro->lstSyncs.Selected(row, tick);
              any = any || tick;
            }
            // The answer is registered before Next is clicked, so it is there when the question
            // comes, and only when a row was ticked.
            if (any) person->On("frmMessage").Click("cmdOk");  // question 1192: Yes
          }
          if (auto* sub = dynamic_cast<ctlSyncSubFlds*>(w.Page(step)))
            sub->chkChoice.Value(options.past_appointments ? forms::vbChecked : forms::vbUnchecked);
          if (auto* how = dynamic_cast<ctlReSyncHow*>(w.Page(step)))
            (options.empty_first ? how->rbEmpty : how->rbMerge).Value(true);
          if (auto* id = dynamic_cast<ctlReSyncID*>(w.Page(step)))
            id->chkFolderID.Value(options.new_folder_id ? forms::vbChecked : forms::vbUnchecked);
          // Rows are set both ways, so one that the wizard ticked beforehand is cleared when its
          // computer was not asked for.
          if (auto* comps = dynamic_cast<ctlSyncComputers*>(w.Page(step)))
            for (int32_t row = 0; row < comps->lstSyncs.ListCount(); ++row)
              comps->lstSyncs.Selected(row, chosen.count(named(comps->lstSyncs, row)) > 0);
          if (auto* files = dynamic_cast<ctlReSyncFiles*>(w.Page(step));
              files && options.delete_waiting) {
            for (int32_t row = 0; row < files->lstComps.ListCount(); ++row)
              files->lstComps.Selected(row, true);
            // A click that is refused ends the script with false, which reports the walk as failed
            // instead of going on without the deletion.
            if (!files->cmdDelete.UserClick()) return false;
          }
          if (auto* dups = dynamic_cast<ctlRemoveDups*>(w.Page(step));
              dups && options.remove_duplicates && !dups->cmdRemDups.UserClick())
            return false;
          // Next must be enabled and must lead to another page. Staying on the same step means the
          // wizard refused the choices, and clicking on would only repeat that.
          if (!w.cmdNext.UserClick() || w.CurrentStep() == step) return false;
        }
        return w.CurrentStep() == 14;
      });
  clsFolderMonitor& monitor = *from.g().gofldmon;
  // A caller's own way of opening the wizard takes the place of the entry.
  if (options.open) {
    options.open();
  } else {
    switch (options.entry) {
      case WizardChoices::Entry::kStart:
        monitor.SyncAllFolders(source, false);
        break;
      case WizardChoices::Entry::kAddComputers:
        monitor.SyncAllFolders(source, true);
        break;
      case WizardChoices::Entry::kResync:
        monitor.ReSyncFld(source);
        break;
      case WizardChoices::Entry::kPlain:
        // No folder is handed over here, which leaves the choice to the folder page in the script
        // above.
        monitor.SyncAllFolders(ol::mapi::Folder(), false);
        break;
    }
  }
  // Allows 200 steps of 10 ms and stops early if the wizard closes. It is looked up again each
  // time, as the script may have closed it in the meantime.
  for (int i = 0; i < 200 && OpenSyncWizard(from) && OpenSyncWizard(from)->CurrentStep() != 14; ++i)
    lan_.Advance(10);
  frmSyncWiz* w = OpenSyncWizard(from);
  if (!w || w->CurrentStep() != 14) {
    ADD_FAILURE() << "the wizard of " << from.Name() << " did not reach its data page";
    if (w) w->Unload();
    return nullptr;
  }
  return w;
}

// Expects the wizard on its data page. Next cannot be used before the job is done, so the clock
// runs until then.
void ScenarioTest::FinishSyncWizard(Computer& from, frmSyncWiz& w) {
  RunUntilSyncDataDone(from);
  // The result, then Next to the end and Finish.
  for (int i = 0; i < 5 && w.cmdNext.Enabled(); ++i) EXPECT_TRUE(w.cmdNext.UserClick());
  EXPECT_TRUE(w.cmdFinish.UserClick()) << "Finish is not offered on " << from.Name();
  // After Finish the reference w must not be used any more; whether the wizard is gone is found
  // out by asking the UI.
  EXPECT_EQ(OpenSyncWizard(from), nullptr);
  EXPECT_FALSE(from.g().gbCreatingSyncData);
}

// Does what SyncFolder does, but by way of the wizard's pages, and lets all running computers read
// afterwards, not only those named. Returns an empty string when the walk failed or was cancelled.
std::string ScenarioTest::SyncFolderThroughWizard(Computer& from, const std::vector<Computer*>& to,
                                                  FolderPick pick, WizardChoices options) {
  const ol::mapi::Folder source = pick(from.folders());
  frmSyncWiz* w = WalkSyncWizardToDataPage(from, to, pick, options);
  if (!w) return {};
  // The answer to the cancel question is scripted before the click. The wizard has 100 steps of 10
  // ms to close; the job may take longer to let go, so it is waited for separately.
  if (options.cancel_while_preparing) {
    from.user().On("frmMessage").Click("cmdOk");
    EXPECT_TRUE(w->cmdCancel.UserClick());
    for (int i = 0; i < 100 && OpenSyncWizard(from); ++i) lan_.Advance(10);
    EXPECT_EQ(OpenSyncWizard(from), nullptr) << "the wizard of " << from.Name() << " stays open";
    RunUntilSyncDataDone(from);
    return {};
  }
  FinishSyncWizard(from, *w);

  // Every running computer reads: a partner already synced hears of the
  // computers added.
  std::vector<Computer*> all;
  for (const auto& [name, computer] : computers_)
    if (computer->running()) all.push_back(computer.get());
  const auto waiting = [&](Computer& reader) {
    for (Computer* sender : all)
      if (sender != &reader && !MessagesWaiting(*sender, reader).empty()) return true;
    return false;
  };
  // The chosen partners read once without a check for waiting files; after that only computers
  // with something waiting read.
  for (Computer* other : to) ReadMessages(*other);
  for (int round = 0; round < 4; ++round) {
    bool read = false;
    for (Computer* reader : all) {
      if (!waiting(*reader)) continue;
      ReadMessages(*reader);
      read = true;
    }
    if (!read) break;
  }
  return from.g().gofldmon->GetFldID(source);
}

// Puts the folders into the synced state directly, without a job or messages. From PCA to PCB and
// PCC it links PCA with each of them in both directions, and PCB and PCC with each other, all
// under one folder ID.
std::string ScenarioTest::MarkFolderSynced(Computer& from, const std::vector<Computer*>& to,
                                           FolderPick pick) {
  const ol::mapi::Folder source = pick(from.folders());
  const std::shared_ptr<clsFolder> wrapper = from.g().gofldmon->GetFldWrapper(source, true);
  if (!wrapper) {
    ADD_FAILURE() << "no wrapper for " << source.Name() << " on " << from.Name();
    return {};
  }
  // The ID has to be created before it is read, since the partners are given the same one below.
  wrapper->CreateFolderID();
  const std::string id = wrapper->folderID();
  for (Computer* other : to) {
    const std::shared_ptr<clsComputer> partner = from.Partner(*other);
    const std::shared_ptr<clsComputer> back = other->Partner(from);
    // Partner has already recorded the failure, so only an empty ID is returned.
    if (!partner || !back) return {};
    wrapper->StartSyncingInitOnThis(*partner, false);
    const std::shared_ptr<clsFolder> theirs =
        other->g().gofldmon->GetFldWrapper(pick(other->folders()), true);
    theirs->StartSyncingInitOnOther(*back, id, false, false);
    // Here the partners learn of one another; the link with the starting computer was made just
    // above.
    for (Computer* third : to) {
      if (third == other) continue;
      if (const auto peer = other->Partner(*third))
        theirs->StartSyncingInitOnOther(*peer, id, false, false);
    }
  }
  return id;
}

// Puts the same item on several computers as if it had been synced already. All copies carry one
// item ID, while the folder ID comes from each computer's own monitor. Each engine must be running
// and its folder already synced.
std::string ScenarioTest::PutSyncedItem(const std::vector<Computer*>& on, FolderPick pick,
                                        ol::testing::Values values) {
  std::string id;
  for (Computer* computer : on) {
    const ol::mapi::Folder folder = pick(computer->folders());
    ol::testing::ItemBuilder item = computer->world().NewItem(folder);
    for (const auto& [name, value] : values) item.Set(name, value);
    const ol::mapi::Message saved = item.Save();
    clsFolderMonitor& monitor = *computer->g().gofldmon;
    // The first computer hands out the ID and the others reuse it; a new one for each would make
    // them unrelated items.
    if (id.empty()) id = monitor.GetNextItemID(folder, "LastAppointmentID", 1);
    monitor.SetIDsInNamedProps(saved, id, monitor.GetFldID(folder));
    // The first save made the message that the IDs could be written on; this one stores them.
    saved.Save();
  }
  RunUntilIdle();
  return id;
}

// Covers a reading in progress, short timers and an FTP transfer. Stopped computers are passed
// over, because g() would raise for them.
bool ScenarioTest::Busy() {
  for (auto& [name, computer] : computers_) {
    if (!computer->running()) continue;
    SrvGlobals& g = computer->g();
    if (g.goRemDataProc || BusyTimers(g) || g.gbFtpBusy) return true;
  }
  return false;
}

bool ScenarioTest::FtpBusy() {
  for (auto& [name, computer] : computers_)
    if (computer->running() && computer->g().gbFtpBusy) return true;
  return false;
}

void ScenarioTest::RunUntilIdle(int64_t limit_ms) {
  // The limit is in simulated time and the step varies, so it is counted in the body. The clock
  // moves at least once before Busy is asked, which gives work that was only just queued a chance
  // to start.
  for (int64_t spent = 0; spent < limit_ms;) {
    // An FTP transfer waits for the loopback server in real time: the clock
    // then follows it in small steps.
    if (FtpBusy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lan_.Advance(2);
      spent += 2;
    } else {
      lan_.Advance(100);
      spent += 100;
    }
    if (!Busy()) return;
  }
  ADD_FAILURE() << "the engines were still busy after " << limit_ms << " ms";
}

// Lets one computer fetch and process what the others sent. All engines are brought to rest first,
// because a reading asked for during another one is refused.
void ScenarioTest::ReadMessages(Computer& reader) {
  RunUntilIdle();
  // The partners go first: the reader can only fetch what has already reached the server.
  if (OnFtp(reader)) {
    // The partners' files go up, and the reader's transfer fetches them
    // and starts its reading.
    for (auto& [name, computer] : computers_)
      if (computer.get() != &reader && computer->running() && OnFtp(*computer))
        TransferFiles(*computer);
    TransferFiles(reader);
  }
  const auto refused = [&] { return reader.LogWith("remote data is already being processed"); };
  // The log keeps earlier refusals, so the count before and after is compared and only a new one
  // fails the test.
  const size_t before = refused().size();
  reader.g().timers().StartTimer("startGetRemData", 2);
  RunUntilIdle();
  EXPECT_EQ(refused().size(), before) << reader.Name() << " did not read";
}

// The first wait lets a transfer already running come to its end; the second carries the new one
// through, since the call only sets it going.
void ScenarioTest::TransferFiles(Computer& on) {
  RunUntilIdle();
  on.g().goManager->FTPtransferData(2, false);
  RunUntilIdle();
}

void ScenarioTest::ReplaceFtpServer(os::ftp::testing::FtpServerOptions options) {
  // The old server must be gone before a new one is opened on the same folder. The folder stays,
  // and with it the place where the computers left their files.
  ftp_server_.reset();
  ftp_server_ =
      std::make_unique<os::ftp::testing::FtpServer>(tmp_.path() / "ftproot", std::move(options));
  for (auto& [name, computer] : computers_) {
    // The new server may listen on another port, so each computer is told the port again, and with
    // TLS gets the new certificate.
    apiRegistry(computer->machine().registry())
        .SetLongValue(kHkcu, kKey, "FtpPort", ftp_server_->port());
    if (ftp_server_->options().tls) {
      fs::create_directories(TrustFile(*computer).parent_path());
      fs::copy_file(ftp_server_->cert_file(), TrustFile(*computer),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// Has to give the same path that Add passes to AddMachine, where it is spelt out because the
// Computer does not exist yet.
fs::path ScenarioTest::TrustFile(const Computer& on) const {
  return tmp_.path() / "trust" / (on.Name() + ".pem");
}

// Creates the FTP server on first use and moves computers onto it. Those in the first list keep
// their LAN server; those in the second are taken off the LAN, in the settings and in the server's
// folders alike.
void ScenarioTest::MeetOnFtpServer(const std::vector<Computer*>& both,
                                   const std::vector<Computer*>& ftp_only) {
  if (!ftp_server_) {
    ftp_server_ = std::make_unique<os::ftp::testing::FtpServer>(tmp_.path() / "ftproot");
    fs::create_directories(ftp_server_->root() / "ToviServer");
  }
  for (Computer* on : both) {
    UseFtpServer(*on, *ftp_server_, /*both=*/true);
    ftp_members_.insert(on->Name());
  }
  for (Computer* on : ftp_only) {
    UseFtpServer(*on, *ftp_server_);
    ftp_members_.insert(on->Name());
    off_lan_.insert(on->Name());
    // Never on the LAN server: no folders of its own there.
    fs::remove_all(server_ / on->Name());
    for (const auto& [name, computer] : computers_) fs::remove_all(server_ / name / on->Name());
  }
  // Comes last, because it reads the two sets filled above: they decide which computers appear in
  // which list.
  WriteServerList();
}

// The folder on the server itself, between the sender's OUT and the reader's IN. It needs the FTP
// server to exist.
fs::path ScenarioTest::FtpFolder(const Computer& from, const Computer& to) const {
  return ftp_server_->root() / "ToviServer" / from.Name() / to.Name();
}

// Asks the sender's own engine for its folder, so that engine must be running. An unknown partner
// gives an empty path.
fs::path ScenarioTest::FtpOut(const Computer& from, const Computer& to) const {
  const std::shared_ptr<clsComputer> partner = from.Partner(to);
  if (!partner) return {};
  return from.g().machine().files().Resolve(partner->SavePathFTPlocal());
}

// The receiving side of FtpOut, taken from the reader's engine, which must be running.
fs::path ScenarioTest::FtpIn(const Computer& at, const Computer& from) const {
  const std::shared_ptr<clsComputer> partner = at.Partner(from);
  if (!partner) return {};
  return at.g().machine().files().Resolve(partner->RemotePathFTPlocal());
}

// Where the sender writes: with peers in its own data folder, over FTP in its OUT folder,
// otherwise on the server. For PCA to PCB the server's folder is PCA/PCB.
fs::path ScenarioTest::MessageFolder(const Computer& from, const Computer& to) const {
  if (mode_ == Mode::kPeer) return from.DataFolder() / to.Name();
  if (OverFtp(from, to)) return FtpOut(from, to);
  return server_ / from.Name() / to.Name();
}

std::vector<std::string> ScenarioTest::MessagesWaiting(const Computer& from,
                                                       const Computer& to) const {
  std::vector<std::string> names;
  std::vector<fs::path> folders;
  // Over FTP a message waits in the sender's OUT, on the server or in the
  // reader's IN.
  if (OverFtp(from, to)) {
    // The local folders are known only to a running engine, so for a stopped computer only the
    // server's folder is searched.
    if (from.running()) {
      folders.push_back(FtpOut(from, to));
      folders.push_back(FtpOut(from, to) / "zip");
    }
    folders.push_back(FtpFolder(from, to));
    if (to.running()) {
      folders.push_back(FtpIn(to, from));
      folders.push_back(FtpIn(to, from) / "Zip");
      folders.push_back(FtpIn(to, from) / "Zip" / "temp");
    }
  } else {
    folders.push_back(MessageFolder(from, to));
  }
  for (const fs::path& folder : folders) {
    if (folder.empty() || !fs::exists(folder)) continue;
    // Folders are not searched in depth, which is why the zip folders are named above. Directories
    // such as Compare are not messages, and names that begin with a dot are passed over.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
        names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting makes the result comparable. A name found in
  // two folders appears twice.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<ScenarioTest::WaitingMessage> ScenarioTest::ReadWaiting(const Computer& from,
                                                                    const Computer& to) const {
  std::vector<WaitingMessage> out;
  // Read as the partner reads them, or as the writer would while it is off.
  SrvGlobals& g = to.running() ? to.g() : from.g();
  for (const std::string& name : MessagesWaiting(from, to)) {
    if (!name.ends_with(".txt")) continue;
    const fs::path path = MessageFolder(from, to) / name;
    os::TextFile file(g.machine().files(), path.string(), os::TextFile::Mode::Input);
    // Takes the first line off the file, so ImportTxtData starts reading at the second.
    WaitingMessage m{name, file.LineInput(), {}};
    bool has_data = false;
    m.rows = ItemGeneral::ImportTxtData(g, file, has_data);
    out.push_back(std::move(m));
  }
  return out;
}

// Turns an item into named texts, so that copies on two computers can be compared with one test.
// What rightly differs between computers is left out or removed again, depending on the item's
// kind.
Fields ScenarioTest::Read(const ol::mapi::Message& item, os::Machine* on) {
  Fields f;
  const ol::Object oom = item;
  const bool appointment = item.MessageClass().starts_with("IPM.Appointment");
  const bool task = item.MessageClass().starts_with("IPM.Task");
  const bool note = item.MessageClass().starts_with("IPM.StickyNote");
  const bool journal = item.MessageClass().starts_with("IPM.Activity");
  f["Subject"] = item.Subject();
  f["Body"] = item.Body();
  // The markers of received changes are this computer's own.
  std::string categories;
  // Splits, trims and joins again, so spacing does not count: "Work,TovimerNew, Home" becomes
  // "Work, Home".
  for (const std::string& entry : SplitAll(item.Categories(), ",")) {
    const std::string name = Trim(entry);
    if (name.empty() || name == "TovimerNew" || name == "TovimerChanged") continue;
    categories += (categories.empty() ? "" : ", ") + name;
  }
  f["Categories"] = categories;
  f["Importance"] = Text(item.Get("Importance"));
  f["ReminderSet"] = item.ReminderSet() ? "True" : "False";
  if (appointment) {
    for (const char* name : {"Start", "End", "AllDayEvent", "Location", "BusyStatus",
                             "ReminderMinutesBeforeStart", "IsRecurring"})
      f[name] = Text(item.Get(name));
  }
  // The pattern is asked for only when the item recurs; the test on the kind comes first, so the
  // property is not read from other items.
  if (appointment && item.Get("IsRecurring").ToBool()) {
    const ol::RecurrencePattern p = item.GetRecurrencePattern();
    f["Pattern"] = std::to_string(p.RecurrenceType()) + " every " + std::to_string(p.Interval()) +
                   " on " + std::to_string(p.DayOfWeekMask()) + " from " +
                   Text(Variant(p.PatternStartDate())) + " " + std::to_string(p.Occurrences()) +
                   " times";
    const ol::Exceptions exceptions = p.Exceptions();
    // The host's collections count from 1. Each exception is filed under its original date, so
    // their order in the store does not affect the comparison.
    for (int32_t i = 1; i <= exceptions.Count(); ++i) {
      const ol::Exception e = exceptions.Item(i);
      std::string text = e.Deleted() ? "deleted" : "changed";
      // A deleted occurrence has no item to open, so only a changed one is asked for its new start
      // and place.
      if (!e.Deleted()) {
        const ol::Item occurrence = e.AppointmentItem();
        text += " to " + Text(occurrence.Get("Start")) + " in " + Text(occurrence.Get("Location"));
      }
      f["Exception " + Text(Variant(e.OriginalDate()))] = text;
    }
  }
  if (task) {
    for (const char* name : {"DueDate", "Status", "PercentComplete"})
      f[name] = Text(item.Get(name));
  }
  if (note) {
    f["Color"] = Text(item.Get("Color"));
    f.erase("Importance");
    f.erase("ReminderSet");
  }
  if (journal) {
    for (const char* name : {"Type", "Start", "End", "Duration", "Mileage", "BillingInformation",
                             "Companies", "ContactNames", "Sensitivity"})
      f[name] = Text(item.Get(name));
  }
  const bool contact = item.MessageClass().starts_with("IPM.Contact");
  if (contact) {
    // A contact's reminder and importance stay on the computer it was made
    // on, and its subject is the host's, made from its names.
    f.erase("Importance");
    f.erase("ReminderSet");
    f.erase("Subject");
    static const std::vector<std::string> kContactFields = SplitAll(
        "FirstName MiddleName LastName Title Suffix NickName FileAs CompanyName Department "
        "JobTitle Email1Address Email1DisplayName Email2Address Email2DisplayName Email3Address "
        "Email3DisplayName AssistantTelephoneNumber Business2TelephoneNumber BusinessFaxNumber "
        "BusinessTelephoneNumber CallbackTelephoneNumber CarTelephoneNumber "
        "CompanyMainTelephoneNumber Home2TelephoneNumber HomeFaxNumber HomeTelephoneNumber "
        "ISDNNumber MobileTelephoneNumber OtherFaxNumber OtherTelephoneNumber PagerNumber "
        "PrimaryTelephoneNumber RadioTelephoneNumber TelexNumber TTYTDDTelephoneNumber Birthday "
        "Anniversary Sensitivity HasPicture",
        " ");
    for (const std::string& name : kContactFields) f[name] = Text(item.Get(name));
    // Builds names such as BusinessAddressCity, three kinds with six parts each, 18 fields in all.
    for (const char* kind : {"Business", "Home", "Other"})
      for (const char* part : {"Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
        f[std::string(kind) + "Address" + part] =
            Text(item.Get(std::string(kind) + "Address" + part));
    const ol::UserProperties fields = item.UserProperties();
    for (int32_t i = 1; i <= fields.Count(); ++i) {
      const ol::UserProperty field = fields.Item(Variant(i));
      f["User field " + field.Name()] = Text(field.Value());
    }
    const ol::Attachments attachments = item.Attachments();
    std::vector<std::string> names;
    for (int32_t i = 1; i <= attachments.Count(); ++i) {
      const ol::Attachment a = attachments.Item(i);
      // The size is part of the text, so an attachment of the same name but another length shows
      // up as a difference.
      names.push_back(a.FileName() + " " + std::to_string(a.Size()));
    }
    // Their order is the store's, not the person's.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) f["Attachment " + std::to_string(i + 1)] = names[i];
  }
  // Without a machine the two IDs are left out, because named properties can be looked up only
  // through it.
  if ((note || journal || contact) && on) {
    const ol::mapi::Utils utils(*on);
    for (const char* name : {"kxSCid", "kxFldID"}) {
      const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, name, false);
      // The lookup gives the property's ID with an empty type, and adding 0x001E makes it a text
      // property: 0x80010000 becomes 0x8001001E. The cast comes first because such an ID is
      // negative as a signed number. Zero means the name is unknown here.
      f[name] = id == 0 ? "" : Text(utils.GetOneProp(item, static_cast<uint32_t>(id) + 0x001E));
    }
  }
  const std::string cls = item.MessageClass();
  if (cls.starts_with("IPM.Note") || cls.starts_with("IPM.Post")) {
    f["MessageClass"] = cls;
    for (const char* name : {"SenderName", "SentOn", "ReceivedTime", "UnRead", "FlagStatus"})
      f[name] = Text(item.Get(name));
    const ol::Attachments attachments = item.Attachments();
    for (int32_t i = 1; i <= attachments.Count(); ++i) {
      const ol::Attachment a = attachments.Item(i);
      f["Attachment " + std::to_string(i)] = a.FileName() + " " + std::to_string(a.Size());
    }
  }
  return f;
}

// Adds what only a running computer can supply: both IDs for items of any kind, read through its
// folder monitor, and the message ID. The latter is limited to mail and posts, the only kinds for
// which the other overload sets MessageClass.
Fields ScenarioTest::Read(Computer& on, const ol::mapi::Message& item) {
  Fields f = Read(item);
  for (const char* name : {"kxSCid", "kxFldID"})
    f[name] = on.g().gofldmon->GetNamedProp(item, name, 0).ToString();
  if (f.count("MessageClass"))
    f["MessageID"] = Text(ol::mapi::Utils(on.g().machine()).GetOneProp(item, 0x1035001E));
  return f;
}

ol::mapi::Message ScenarioTest::Deliver(Computer& to, const std::string& subject,
                                        const std::string& message_id, ol::testing::Values values) {
  ol::testing::ItemBuilder item = to.world().NewItem(to.folders().inbox);
  item.Set("Subject", Variant(subject))
      .Tag(0x0C1A001E, Variant("Ann Sender"))
      .Tag(0x00390040, Variant(to.g().machine().clock().Now()))
      .Tag(ol::tag::kDeliveryTime, Variant(to.g().machine().clock().Now()))
      .Tag(0x1035001E, Variant(message_id));
  // Applied after the defaults, so the caller can replace one of them, the subject for example.
  for (const auto& [name, value] : values) item.Set(name, value);
  const ol::mapi::Message saved = item.Save();
  // The mail is marked unread and saved before DeliverMail runs, so whoever hears of it then finds
  // it complete.
  saved.UnRead(true);
  saved.Save();
  to.world().User().DeliverMail();
  return saved;
}

// The handles are copied into a vector of their own, so a caller can add or delete items while
// looping over them.
std::vector<ol::mapi::Message> ScenarioTest::Items(const ol::mapi::Folder& folder) {
  std::vector<ol::mapi::Message> items;
  for (const ol::mapi::Message& item : folder.Items()) items.push_back(item);
  return items;
}

// Returns the first item with exactly this subject, or an empty message when there is none, so
// subjects should be unique within a folder.
ol::mapi::Message ScenarioTest::Find(const ol::mapi::Folder& folder, const std::string& subject) {
  for (const ol::mapi::Message& item : folder.Items())
    if (item.Subject() == subject) return item;
  return {};
}

// Stopped computers are checked as well, since their logs can be read without an engine.
void ScenarioTest::ExpectNoUnprovokedErrors(const std::vector<std::string>& provoked) {
  for (auto& [name, computer] : computers_)
    EXPECT_THAT(computer->UnprovokedErrors(provoked), ::testing::IsEmpty()) << name;
}

std::map<std::string, Fields> SnapshotWithoutReminders(const ol::mapi::Folder& folder) {
  std::map<std::string, Fields> items;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder)) {
    Fields fields = ScenarioTest::Read(item);
    fields.erase("ReminderSet");
    fields.erase("ReminderMinutesBeforeStart");
    // Items are filed by subject, so of two with the same subject only the later one stays. No
    // machine is passed to Read, so the sync IDs are not part of the picture.
    items[item.Subject()] = fields;
  }
  return items;
}

// ---------------------------------------------------------------------------
// The folder-sync wizard's data page

SyncDataPage::SyncDataPage(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "ctlSyncPrepData", {.at = {0, 0, 6000, 2400}}),
      lblProgress(*this, "lblProgress", {.at = {120, 120, 5700, 480}}),
      ProgBar(*this, "ProgBar", {.at = {120, 720, 5700, 300}}),
      g_(g) {}

// The job calls this when it ends. The result is copied before the job is released, because the
// text may belong to it; on_ready runs while the job is still there. Clearing the global is what
// RunUntilSyncDataDone waits for.
void SyncDataPage::SyncReady(bool pbSyncErrOccured, const std::string& psResAll) {
  ++ready_calls;
  errors = pbSyncErrOccured;
  summary = psResAll;
  if (on_ready) on_ready();
  g_.goCreateSyncData.reset();
}

// Does the wizard's part of the work without its pages. Monitoring is stopped and the flag set
// first, and CloseSyncWizard has to be called later to undo both. The returned page must be kept
// to see the result.
std::shared_ptr<SyncDataPage> ScenarioTest::StartFolderSync(Computer& from,
                                                            const SyncChoices& choices) {
  SrvGlobals& g = from.g();
  g.goManager->StopMonitoring(true);
  g.gbCreatingSyncData = true;

  auto page = std::make_shared<SyncDataPage>(g);
  auto job = std::make_shared<clsCreateSyncData>(g);
  g.goCreateSyncData = job;
  // All settings down to the callback must be made before the job is started at the end.
  job->SyncFolders(choices.folders);
  PartnerList partners;
  for (Computer* to : choices.computers) partners.push_back(from.Partner(*to));
  job->SyncComps(partners);
  if (!choices.read_only.empty()) job->SyncCompsRO(choices.read_only);
  job->NewFolderID(choices.new_folder_id);
  job->Label(&page->lblProgress);
  job->ProgBar(&page->ProgBar);
  // Another target folder is optional; without one the job keeps its own choice.
  if (!choices.alt_folder.IsNothing()) {
    job->AltFld(choices.alt_folder);
    job->AltFldNameOnOther(choices.alt_name);
  }
  job->ResyncDelete(choices.empty_first);
  job->PastApps(choices.past_appointments);
  job->CallBack(page);
  // Only the global holds the job from here, as in the wizard: the page
  // lets go of it in SyncReady, also while the job still runs.
  clsCreateSyncData* const running = job.get();
  job.reset();
  if (choices.advanced)
    running->CreateAdvanced();
  else
    running->Start();
  return page;
}

// Clears the flag before monitoring starts again, the reverse of the order in StartFolderSync.
void ScenarioTest::CloseSyncWizard(Computer& from) {
  SrvGlobals& g = from.g();
  g.gbCreatingSyncData = false;
  g.goManager->StartMonitoring(true);
}

// The job is over when the global no longer holds it, so without a job this returns at once. The
// limit is simulated time, spent in steps of 10 ms.
void ScenarioTest::RunUntilSyncDataDone(Computer& from, int64_t limit_ms) {
  for (int64_t spent = 0; spent < limit_ms && from.g().goCreateSyncData; spent += 10)
    lan_.Advance(10);
  if (from.g().goCreateSyncData)
    ADD_FAILURE() << "the sync-data job of " << from.Name() << " still runs after " << limit_ms
                  << " ms";
}

// Edits an appointment as a person would and then builds its sync data directly through
// clsAppointment, without waiting for the monitor to notice the change.
void Change(Computer& on, ScenarioTest::FolderPick pick, const std::string& subject,
            ol::testing::Values values) {
  const ol::mapi::Folder folder = pick(on.folders());
  on.world().User().Edit(ScenarioTest::Find(folder, subject), values);
  clsAppointment app(on.g());
  // The item is looked up again, so that the state after the edit is what gets sent. Item, folder
  // and kind of event must be set before CreateAppData. A changed subject in values would make
  // this second lookup miss it.
  app.AppItem(ScenarioTest::Find(folder, subject), folder);
  app.EventSource(clsAppointment::kChangedItem);
  app.CreateAppData();
}

// Each computer's own engine does this for the items in its own folder, so all of the engines must
// be running. The tasks flag holds for the whole folder, so it has to fit the one that pick
// chooses.
void SetMirrors(const std::vector<Computer*>& on, ScenarioTest::FolderPick pick, bool tasks) {
  for (Computer* c : on)
    for (const ol::mapi::Message& item : ScenarioTest::Items(pick(c->folders())))
      c->g().goAppProc->SetPropsInNamedProps(item, tasks);
}

}  // namespace tov::scenario
