// Every window of the catalogue drawn by the Qt backend in the six
// languages: a PNG file of each state under screenshots/<language>/, an
// index.html that shows each window's languages side by side, and the
// checks that nothing is cut off, overlaps or fails to fit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/app/ProductionServices.h"
#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "lang/TextTables.h"
#include "lang/clsAddinLang.h"
#include "platform/forms/Controls.h"
#include "platform/forms/WindowClasses.h"
#include "platform/forms/qt/QtBackend.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"
#include "tests/screens/Catalogue.h"
#include "tests/screens/Checks.h"

namespace tov::screens {
namespace {

namespace fs = std::filesystem;

struct Language {
  std::string code;    // the folder: en, nl, ...
  std::string locale;  // the machine's
  tov::Language table;
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }

const std::vector<Language>& Languages() {
  static const std::vector<Language> languages = {
      {"en", "en_US", tov::Language::kEnglish}, {"nl", "nl_NL", tov::Language::kDutch},
      {"fr", "fr_FR", tov::Language::kFrench},  {"de", "de_DE", tov::Language::kGerman},
      {"it", "it_IT", tov::Language::kItalian}, {"es", "es_ES", tov::Language::kSpanish}};
  return languages;
}

std::set<std::string> TableTexts(tov::Language language) {
  std::set<std::string> texts;
  for (const std::optional<std::string>& text : LanguageTexts(language))
    if (text && !text->empty()) texts.insert(*text);
  return texts;
}

// What a non-English window is held against: a caption that is an English
// table text and none of its own language's was never translated.
Texts TextsFor(const Language& language) {
  if (language.table == tov::Language::kEnglish) return {};
  return {TableTexts(tov::Language::kEnglish), TableTexts(language.table)};
}

std::string FileName(const Entry& entry, const State& state) {
  return entry.window + (state.name.empty() ? "" : "-" + state.name) + ".png";
}

// The page beside the pictures: one row a window state, one column a
// language.
void WriteIndex(const fs::path& dir) {
  std::ofstream out(dir / "index.html", std::ios::binary);
  out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tovimer windows</title>"
         "<style>body{font-family:sans-serif}td{vertical-align:top;padding:4px}"
         "img{border:1px solid #ccc}</style></head><body>\n<h1>Tovimer windows</h1>\n<table>\n"
         "<tr><th></th>";
  for (const Language& l : Languages()) out << "<th>" << l.code << "</th>";
  out << "</tr>\n";
  for (const Entry& entry : Catalogue()) {
    for (const State& state : entry.states) {
      const std::string file = FileName(entry, state);
      out << "<tr><th>" << entry.window << (state.name.empty() ? "" : "<br>" + state.name)
          << "</th>";
      for (const Language& l : Languages())
        out << "<td><a href=\"" << l.code << "/" << file << "\"><img src=\"" << l.code << "/"
            << file << "\" loading=\"lazy\"></a></td>";
      out << "</tr>\n";
    }
  }
  out << "</table>\n</body></html>\n";
}

class ScreensTest : public ::testing::TestWithParam<Language> {
 protected:
  ScreensTest()
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine({.name = "PC1", .locale = GetParam().locale})),
        backend_(pc_.Service<forms::Ui>()) {
    os::testing::FailOnUncaught(pc_.loop());
    pc_.Service<forms::Ui>().SetLog([](const std::string&) {});
    ol::Outlook::Install(pc_, {.in_memory = true});
    g_.InitSharedGlobals(false, "");
  }
  ~ScreensTest() override {
    for (forms::Form* f : std::vector<forms::Form*>(pc_.Service<forms::Ui>().Forms())) f->Unload();
    lan_.Advance(0);
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) pc_.loop().DoEvents();
  }
  fs::path Folder() const {
    const fs::path dir = fs::path(TOVIMER_SCREENSHOTS) / GetParam().code;
    fs::create_directories(dir);
    return dir;
  }

  // Shows the box, takes its picture when it is up and answers it.
  bool ShootBox(const forms::MsgBoxRequest& request, const fs::path& file) {
    os::LoopClient person(pc_.loop(), "person");
    bool saved = false;
    person.SetTimer(0, 0, 100, [&](int32_t, uint32_t, int32_t id, uint32_t) {
      person.KillTimer(0, id);
      auto* box = qobject_cast<QMessageBox*>(backend_.OpenDialog());
      if (!box) return;
      QApplication::processEvents();
      saved = box->grab().save(QString::fromStdString(file.string()));
      box->done(0);
      box->hide();
    });
    pc_.Service<forms::Ui>().MsgBox(request.prompt, request.buttons, request.title);
    return saved;
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::qt::QtBackend backend_;
  SrvGlobals g_{pc_, std::make_shared<testing::FakeServices>()};
};

TEST_P(ScreensTest, EveryWindowIsDrawnAndFits) {
  const fs::path dir = Folder();
  const Texts texts = TextsFor(GetParam());
  std::vector<std::string> faults;
  for (const Entry& entry : Catalogue()) {
    for (const State& state : entry.states) {
      const fs::path file = dir / FileName(entry, state);
      const std::string where =
          GetParam().code + " " + entry.window + (state.name.empty() ? "" : " " + state.name);
      if (state.box) {
        EXPECT_TRUE(ShootBox(state.box(g_), file)) << where;
        continue;
      }
      std::shared_ptr<forms::Form> form = state.show(g_);
      ASSERT_NE(form, nullptr) << where;
      Pump();
      QWidget* window = backend_.WindowOf(*form);
      ASSERT_NE(window, nullptr) << where << ": no window";
      EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()))) << where;
      for (const std::string& fault : CheckWindow(backend_, *form, texts))
        faults.push_back(where + ": " + fault);
      form->Unload();
      Pump();
    }
  }
  WriteIndex(fs::path(TOVIMER_SCREENSHOTS));
  EXPECT_THAT(faults, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreensTest, ::testing::ValuesIn(Languages()),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return info.param.code;
                         });

// The classes under engine/ and proppages/ (declared in a header or in a
// source file) that derive, directly or not, from forms::Form or
// forms::UserControl, leaving out the bases of others.
std::set<std::string> WindowClassesInTheSources() {
  std::map<std::string, std::vector<std::string>> bases;
  const std::regex declaration(R"(class\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{)");
  for (const char* top : {"engine", "proppages"}) {
    const fs::path root = fs::path(TOVIMER_SOURCE_DIR) / top;
    if (!fs::exists(root)) continue;
    for (const auto& file : fs::recursive_directory_iterator(root)) {
      const std::string name = file.path().filename().string();
      const fs::path ext = file.path().extension();
      if ((ext != ".h" && ext != ".cpp") || name.find("_test") != std::string::npos) continue;
      std::ifstream in(file.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        std::stringstream list((*it)[2].str());
        for (std::string base; std::getline(list, base, ',');) {
          base = std::regex_replace(base, std::regex(R"(^\s*(public|private|protected)?\s*)"), "");
          base = std::regex_replace(base, std::regex(R"(\s+$)"), "");
          if (const size_t colon = base.rfind("::"); colon != std::string::npos)
            base = base.substr(colon + 2);
          bases[(*it)[1].str()].push_back(base);
        }
      }
    }
  }
  std::set<std::string> found = {"Form", "UserControl"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [cls, of] : bases) {
      if (found.count(cls)) continue;
      if (std::any_of(of.begin(), of.end(), [&](const std::string& b) { return found.count(b); })) {
        found.insert(cls);
        grew = true;
      }
    }
  }
  std::set<std::string> windows;
  for (const std::string& cls : found) {
    const bool is_base = std::any_of(bases.begin(), bases.end(), [&](const auto& entry) {
      return found.count(entry.first) &&
             std::find(entry.second.begin(), entry.second.end(), cls) != entry.second.end();
    });
    if (cls != "Form" && cls != "UserControl" && !is_base) windows.insert(cls);
  }
  return windows;
}

// The catalogue is held against the window classes the programs register:
// every window has its entry, and every entry is a window of the programs.
TEST(ScreensCatalogue, EveryWindowOfTheProgramsHasAnEntry) {
  std::set<std::string> listed;
  for (const Entry& entry : Catalogue()) listed.insert(entry.window);
  const std::set<std::string>& windows = forms::WindowClasses();
  ASSERT_GT(windows.size(), 10u);
  for (const std::string& cls : windows) {
    EXPECT_TRUE(listed.count(cls)) << cls << " has no entry in the screenshot catalogue";
  }
  for (const std::string& cls : listed) {
    if (cls != "MsgBox") {
      EXPECT_TRUE(windows.count(cls)) << cls << " is no window of the programs";
    }
  }
}

// A window class anywhere in the sources registers itself, so that the
// registry misses none.
TEST(ScreensCatalogue, EveryWindowOfTheSourcesIsRegistered) {
  const std::set<std::string> windows = WindowClassesInTheSources();
  ASSERT_GT(windows.size(), 10u);
  for (const std::string& cls : windows) {
    EXPECT_TRUE(forms::WindowClasses().count(cls)) << cls << " does not register itself";
  }
}

// The engine started as the program starts it, on a fresh machine with
// real windows: its first message is a window of Qt's, and OK clicked there
// lets the start go on to its end; then the engine shuts down cleanly.
TEST(QtStart, TheFirstMessageIsARealWindowAndItsOkLetsTheStartGoOn) {
  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1"});
  os::testing::FailOnUncaught(pc.loop());
  ol::Outlook::Install(pc, {.in_memory = true});
  forms::Ui& ui = pc.Service<forms::Ui>();
  ui.SetLog([](const std::string&) {});
  forms::qt::QtBackend backend(ui);
  auto engine = clsInt::Create(pc, std::make_shared<ProductionServices>());
  auto sink = std::make_shared<testing::RecordingSink>();
  engine->Advise(sink);
  SrvGlobals& g = engine->globals();

  // The person reads the message and clicks its OK.
  std::string read;
  os::LoopClient person(pc.loop(), "person");
  person.SetTimer(0, 0, 50, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    for (forms::Form* form : ui.Forms()) {
      if (form->Name() != "frmMessage" || !form->IsShown()) continue;
      auto* label = qobject_cast<QLabel*>(backend.WidgetOf(*form->FindControl("lblMessage")));
      auto* ok = qobject_cast<QPushButton*>(backend.WidgetOf(*form->FindControl("cmdOk")));
      if (!label || !ok || !ok->isVisible()) return;
      read = label->text().toStdString();
      person.KillTimer(0, id);
      QTest::mouseClick(ok, Qt::LeftButton);
    }
  });
  engine->AcceptCommand(vbFalse, "Start", Variant(""), Variant("16.0"), Variant(false),
                        Variant("fromAltAddin"));
  const auto ready = [&] {
    return std::find(sink->calls.begin(), sink->calls.end(), "ExeInitReady(;;;)") !=
           sink->calls.end();
  };
  for (int i = 0; i < 600 && !ready(); ++i) lan.Advance(100);
  ASSERT_TRUE(ready());
  ASSERT_NE(g.lang, nullptr);
  EXPECT_EQ(read, g.lang->GetStr(281));
  EXPECT_EQ(backend.OpenDialog(), nullptr);

  engine->AcceptCommand(vbFalse, "OutlookClosing");
  for (int i = 0; i < 3000 && !g.gbTimersStopped; ++i) lan.Advance(100);
  EXPECT_TRUE(g.gbTimersStopped);
  g.goInt.reset();
}

}  // namespace
}  // namespace tov::screens

int main(int argc, char** argv) {
  // Drawn into memory, with or without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
