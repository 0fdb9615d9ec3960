#include "engine/control/Control_testing.h"

namespace tov::testing {
namespace {

std::string Shown(const Variant& v) { return v.IsEmpty() ? "<empty>" : v.ToString(); }

using Events = std::shared_ptr<std::vector<std::string>>;

// A fake that notes its making and its end.
template <typename Service>
class Recorded : public Service {
 public:
  Recorded(Events events, std::string name) : events_(std::move(events)), name_(std::move(name)) {
    events_->push_back("new " + name_);
  }
  ~Recorded() override { events_->push_back("end " + name_); }

 protected:
  void Note(const std::string& what) { events_->push_back(what); }

 private:
  Events events_;
  std::string name_;
};

class FakeManager : public Recorded<clsManager> {
 public:
  FakeManager(Events events, SrvGlobals& g, FakeServices::StartHook on_start)
      : Recorded(std::move(events), "Manager"), g_(g), on_start_(std::move(on_start)) {}
  void Start(const std::string& psProfile) override {
    Note("Start(" + psProfile + ")");
    if (on_start_) on_start_(g_, psProfile);
  }
  void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                  const Variant& pvParm2) override {
    Note(psRunProc + "(" + Shown(pvParm1) + "," + Shown(pvParm2) + ")");
  }

 private:
  SrvGlobals& g_;
  FakeServices::StartHook on_start_;
};

class FakeProtocolProc : public Recorded<clsProtocolProc> {
 public:
  explicit FakeProtocolProc(Events events) : Recorded(std::move(events), "ProtocolProc") {}
  void ApplyLocalMode() override { Note("ApplyLocalMode"); }
  std::string CreateMsg(const std::string& psMsgType, const std::string& psData,
                        clsComputer&) override {
    Note("CreateMsg(" + psMsgType + "," + psData + ")");
    return "";
  }
  int32_t GetNextTxtSeqNr(const std::string& psPath) override {
    Note("GetNextTxtSeqNr(" + psPath + ")");
    return 1;
  }
};

}  // namespace

std::unique_ptr<clsManager> FakeServices::NewManager(SrvGlobals& g) {
  return std::make_unique<FakeManager>(events, g, on_start);
}
std::unique_ptr<clsProtocolProc> FakeServices::NewProtocolProc(SrvGlobals&) {
  return std::make_unique<FakeProtocolProc>(events);
}
std::unique_ptr<clsContactProcessor> FakeServices::NewContactProcessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsContactProcessor>>(events, "ContactProcessor");
}
std::unique_ptr<clsDLprocessor> FakeServices::NewDLprocessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsDLprocessor>>(events, "DLprocessor");
}
std::unique_ptr<clsAppProcessor> FakeServices::NewAppProcessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsAppProcessor>>(events, "AppProcessor");
}
std::unique_ptr<clsNoteProcessor> FakeServices::NewNoteProcessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsNoteProcessor>>(events, "NoteProcessor");
}
std::unique_ptr<clsJournalProcessor> FakeServices::NewJournalProcessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsJournalProcessor>>(events, "JournalProcessor");
}
std::unique_ptr<clsMailProcessor> FakeServices::NewMailProcessor(SrvGlobals&) {
  return std::make_unique<Recorded<clsMailProcessor>>(events, "MailProcessor");
}

void RecordingSink::SendByExe(const std::string& psCall, const Variant& p1, const Variant& p2,
                              const Variant& p3, const Variant& p4) {
  auto text = [](const Variant& v) { return v.IsEmpty() ? std::string() : v.ToString(); };
  calls.push_back(psCall + "(" + text(p1) + ";" + text(p2) + ";" + text(p3) + ";" + text(p4) + ")");
  if (fail_on == psCall) Raise(5, "add-in");
}

bool TestGlobals::DispatchAddinCommand(const std::string& name, const Variant& p1,
                                       const Variant& p2, const Variant& p3, const Variant& p4) {
  if (!have_int) return false;
  dispatched.push_back("cmd:" + name + "(" + Shown(p1) + "," + Shown(p2) + "," + Shown(p3) + "," +
                       Shown(p4) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

bool TestGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                       const Variant& p2) {
  if (!have_manager) return false;
  dispatched.push_back(name + "(" + Shown(p1) + "," + Shown(p2) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

}  // namespace tov::testing
