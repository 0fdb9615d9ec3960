/*
 * Holds each translated text table to the English one, slot by slot, and to exact texts written
 * out here. An entry of kTables describes one language and feeds three parameterised tests: two
 * read the table data through LanguageTexts, the third loads a clsAddinLang object and reads it
 * through GetStr. A row with fewer markers than English must be entered in kTables, or the row
 * comparison fails. A last plain test covers the fallback to English and values that outnumber the
 * markers.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lang/TextTables.h"
#include "lang/clsAddinLang.h"

namespace tov {
namespace {

int CountTranslatedMarkers(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("#$"); at != std::string::npos; at = text.find("#$", at + 2)) ++count;
  return count;
}

int CountBreaks(const std::string& text) {
  int count = 0;
  // A blank line is two breaks in a row and counts as 2; the row 1068 check builds on this.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++count;
  return count;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// id goes into InitLang and code is what must come back. quoted needs rows 2 and 21 for each
// language, because the InitLang test reads them with at(), which throws for a missing key.
struct Table {
  Language language;
  const char* name;
  int32_t id;
  const char* code;
  // Rows with fewer markers than English, and their count.
  std::map<int, int> fewer_markers;
  // The rows Part of the key and telling rows: number -> exact text.
  std::map<int, std::string> quoted;
  bool row80_blank_line;
  // True when row 1068 has more than two breaks: two paragraphs parted by a blank line use up 2, a
  // third needs more.
  bool row1068_third_paragraph;
};

// Quoted texts must match to the character, trailing spaces included, as in French row 630. Marker
// counts are absolute: {63, 2} expects two markers in row 63, not two fewer.
const Table kTables[] = {
    {Language::kDutch,
     "Dutch",
     1043,
     "NL",
     {{48, 0}, {288, 0}, {289, 0}, {72, 1}, {207, 0}},
     {{1, "OK"},
      {2, "Annuleren"},
      {3, "&Volgende >"},
      {4, "< &Vorige"},
      {5, "&Klaar"},
      {6, "Sluiten"},
      {15, "Ja"},
      {16, "Nee"},
      {21, " #$ mag niet leeg zijn"},
      {630, "The messaging interface has returned"},
      {634, "Automation error "},
      {1046, "Dubbele_Items"},
      {608, "DUPLICAAT"},
      {626, "TOVIMER ID"},
      {567, "ITEM"},
      {48, "Als uw computer in het netwerk aan staat klik dan op Volgende"},
      {1189, " en "}},
     true,
     true},
    {Language::kFrench,
     "French",
     1036,
     "FR",
     {{62, 0}, {63, 2}},
     {{1, "OK"},
      {2, "Annuler"},
      {3, "&Suivant >"},
      {4, "< &Précédent"},
      {5, "&Terminer"},
      {6, "Fermer"},
      {15, "Oui"},
      {16, "Non"},
      {21, " #$ ne peut pas être vide "},
      {630, "L'interface messagerie est revenue "},
      {634, "Erreur d'automatisation "},
      {1046, "Duplicated_Items"},
      {608, "DOUBLON"},
      {626, "ID TOVIMER "},
      {567, "ELEMENT"}},
     false,
     false},
    {Language::kGerman,
     "German",
     1031,
     "DE",
     {{62, 0}, {63, 2}},
     {{1, "OK"},
      {2, "Abbrechen"},
      {3, "&Weiter >"},
      {4, "< &Zurück"},
      {5, "&Fertig stellen"},
      {6, "Schließen"},
      {15, "Ja"},
      {16, "Nein"},
      {21, " #$ kann nicht leer sein"},
      {630, "Messaging-Schnittstelle hat zurückgesendet"},
      {634, "Automatisierungsfehler "},
      {1046, "Doppelte_Items"},
      {608, "DUPLIKAT"},
      {626, "TOVIMER-ID"},
      {567, "ITEM"},
      {30, "Tovimer Verbindungs-Assistent"},
      {43, "Willkommen bei Tovimer Verbindungs-Assistent"}},
     true,
     false},
    {Language::kItalian,
     "Italian",
     1040,
     "IT",
     {{62, 0}, {63, 2}, {1050, 1}},
     {{1, "OK"},
      {2, "Cancella"},
      {3, "&Avanti >"},
      {4, "< &Indietro"},
      {5, "&Finish"},
      {6, "Chiudi"},
      {15, "Sì"},
      {16, "No"},
      {21, " #$ non può essere vuoto"},
      {630, "L'interfaccia messaggi è ritornata"},
      {634, "Errore di Automazione"},
      {1046, "Elementi duplicati"},
      {608, "COPIA"},
      {626, "ID TOVIMER"},
      {567, "ELEMENTO"}},
     false,
     false},
    {Language::kSpanish,
     "Spanish",
     1034,
     "ES",
     {{62, 0}, {63, 2}, {828, 0}},
     {{1, "Aceptar"},
      {2, "Cancelar"},
      {3, "&Siguiente >"},
      {4, "< &Atrás"},
      {5, "&Finalizar"},
      {6, "Cerrar"},
      {15, "Sí"},
      {16, "No"},
      {21, " #$ no puede estar vacío"},
      {630, "La interfaz de mensajería ha vuelto"},
      {634, "Error de automatización"},
      {1046, "Duplicated_Items"},
      {608, "DUPLICADO"},
      {626, "ID. de TOVIMER"},
      {567, "ELEMENTO"}},
     false,
     false},
};

class TranslatedTableTest : public ::testing::TestWithParam<Table> {};

TEST_P(TranslatedTableTest, MirrorsTheEnglishTableRowForRow) {
  const Table& t = GetParam();
  const auto english = LanguageTexts(Language::kEnglish);
  const auto texts = LanguageTexts(t.language);
  ASSERT_EQ(texts.size(), static_cast<size_t>(kTextSlots));
  for (int n = 0; n < kTextSlots; ++n) {
    // Rows past 1248 hold the English text until they are translated.
    const bool filled =
        (n >= 1 && n <= 1248 && n != 131 && n != 137 && n != 1014 && n != 1137 && n != 1147) ||
        n == 1258 || n == 1259 || n == 1260;
    // Has to be fatal: the lines below dereference texts[n], which is undefined for an empty
    // optional.
    ASSERT_EQ(texts[n].has_value(), filled) << t.name << " row " << n;
    if (!filled) continue;
    const std::string en = english[n].value_or("");
    const std::string& tr = *texts[n];
    EXPECT_EQ(tr.empty(), en.empty()) << t.name << " row " << n;
    auto fewer = t.fewer_markers.find(n);
    // An entry in fewer_markers replaces the English count, so Dutch row 72 must hold exactly 1
    // marker whatever English has.
    const int expected = fewer != t.fewer_markers.end() ? fewer->second : CountTranslatedMarkers(en);
    EXPECT_EQ(CountTranslatedMarkers(tr), expected) << t.name << " row " << n << ": " << tr;
    EXPECT_EQ(tr.find("\n") == std::string::npos || tr.find("\r\n") != std::string::npos, true)
        << t.name << " row " << n << " has a line feed without a carriage return";
  }
  // Keys of quoted must be filled rows, which the loop above has shown to hold a value; 131 would
  // dereference an empty optional.
  for (const auto& [n, text] : t.quoted) EXPECT_EQ(*texts[n], text) << t.name << " row " << n;
}

TEST_P(TranslatedTableTest, ComposedRowsUseTheirOwnRows) {
  const Table& t = GetParam();
  const auto texts = LanguageTexts(t.language);
  auto row = [&](int n) { return *texts[n]; };
  // The sizes are compared first because the subtraction would wrap around for a shorter row 43
  // and make substr throw. In German, 44 characters less 29 leaves 15, and the text from there on
  // is row 30.
  EXPECT_TRUE(row(43).size() > row(30).size() &&
              row(43).substr(row(43).size() - row(30).size()) == row(30));
  EXPECT_NE(row(49).find(row(30)), std::string::npos);
  EXPECT_NE(row(113).find(row(30)), std::string::npos);
  EXPECT_TRUE(StartsWith(row(153), row(51)));
  for (int n : {60, 63, 809}) EXPECT_TRUE(StartsWith(row(n), row(26) + "\r\n\r\n")) << n;
  EXPECT_EQ(row(80).find("\r\n\r\n") != std::string::npos, t.row80_blank_line);
  EXPECT_EQ(row(80).find("\r\n") != std::string::npos, true);
  EXPECT_EQ(CountBreaks(row(1068)) > 2, t.row1068_third_paragraph) << row(1068);
  EXPECT_FALSE(row(1189).empty());
}

TEST_P(TranslatedTableTest, InitLangFillsTheTable) {
  const Table& t = GetParam();
  clsAddinLang lang;
  EXPECT_EQ(lang.InitLang(t.id), t.code);
  EXPECT_EQ(lang.GetStr(2), t.quoted.at(2));
  // A fresh object has empty slots and InitLang leaves unassigned ones alone, so these three read
  // as empty.
  EXPECT_EQ(lang.GetStr(131), "");
  EXPECT_EQ(lang.GetStr(1250), "");
  EXPECT_EQ(lang.GetStr(1300), "");
  // Values fill the markers in order whatever the language's word order.
  const std::string& row21 = t.quoted.at(21);
  // Built by position, so row 21 must start with one character and then the marker: " #$ mag niet
  // leeg zijn" keeps its space, takes "Name" and goes on from index 3.
  EXPECT_EQ(lang.GetStr(21, "Name"), row21.substr(0, 1) + "Name" + row21.substr(3));
}

// The language becomes part of each test's name, so name must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Languages, TranslatedTableTest, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TranslatedTableTest, OtherIdentifiersFillEnglish) {
  clsAddinLang lang;
  EXPECT_EQ(lang.InitLang(3082), "EN");
  EXPECT_EQ(lang.GetStr(1), "OK");
  clsAddinLang dutch;
  dutch.InitLang(1043);
  // Dutch row 48 has no marker, so GetStr returns the text as it is and the value goes unused.
  EXPECT_EQ(dutch.GetStr(48, "server"),
            "Als uw computer in het netwerk aan staat klik dan op Volgende");
  clsAddinLang german;
  german.InitLang(1031);
  // German row 63 has two markers for three values: the third finds none left and is dropped.
  const std::string row63 = german.GetStr(63, "PC9", "PC9", "PC9");
  EXPECT_EQ(row63.find("#$"), std::string::npos);
  EXPECT_NE(row63.find("PC9"), std::string::npos);
}

}  // namespace
}  // namespace tov
