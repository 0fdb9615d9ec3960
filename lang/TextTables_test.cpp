/*
 * Pins the English text table as data, so that an accidental change to a row shows up as a failed
 * test. The fixture assembles the texts through LanguageTexts, and the tests look at the result
 * from two sides. Some walk every slot and compare it with the lists of numbers below: which slots
 * are unassigned, which are empty and how many markers each text has. The others compare chosen
 * rows, whole or in part, with the expected wording. An intended change to the table therefore
 * often needs a matching change in the lists, the totals or the quoted texts.
 */
#include "lang/TextTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>

namespace tov {
namespace {

// Both ends belong to the range: {137, 144} covers eight numbers, and a single number is written
// with equal ends, as in {131, 131}.
struct Range {
  int first;
  int last;
};

bool InRanges(int number, std::span<const Range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [number](const Range& r) { return number >= r.first && number <= r.last; });
}

// Counts the "#$" placeholders, which are still unreplaced in the table's texts. The search goes
// on two characters after each hit, past the whole marker, so "#$ on #$" gives 2 and a text
// without markers gives 0.
int CountMarkers(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("#$"); at != std::string::npos; at = text.find("#$", at + 2)) ++count;
  return count;
}

// Numbers the English table has no row for, which LanguageTexts returns as nullopt. They add up to
// 91, the last range alone giving 40, and 1301 slots less 91 leaves the 1210 assigned rows
// expected below. A row added at one of these numbers must leave this list and raise that total.
constexpr Range kUnassigned[] = {
    {0, 0},       {131, 131},   {137, 144},   {146, 151},   {157, 157},   {232, 232},
    {301, 302},   {322, 322},   {327, 328},   {330, 330},   {464, 464},   {471, 472},
    {635, 641},   {648, 651},   {654, 654},   {719, 719},   {936, 936},   {1014, 1014},
    {1024, 1029}, {1137, 1137}, {1147, 1147}, {1239, 1239}, {1261, 1300},
};

// Rows that exist but hold the empty string, 22 in all. They count as assigned, so they must not
// be listed in kUnassigned as well.
constexpr Range kEmpty[] = {
    {25, 25},   {254, 254}, {540, 540}, {547, 547},   {559, 562},   {573, 573},
    {609, 609}, {662, 662}, {965, 965}, {1077, 1077}, {1249, 1257},
};

// Rows whose assembled text has exactly one marker. A row found in none of the three sets is
// expected to have no marker, so a marker added to or dropped from a text means moving its number
// between the sets.
const std::set<int> kOneMarker = {
    21,   29,   32,   48,   57,   59,   60,   61,   62,   67,   68,   81,   85,   92,   95,   102,
    104,  106,  108,  122,  125,  126,  129,  153,  159,  168,  169,  178,  183,  186,  189,  190,
    194,  197,  199,  200,  201,  202,  203,  207,  210,  214,  215,  218,  219,  220,  221,  223,
    225,  228,  229,  230,  234,  235,  249,  250,  253,  255,  258,  259,  260,  267,  288,  290,
    292,  295,  304,  311,  320,  321,  329,  336,  430,  454,  462,  463,  466,  493,  494,  495,
    496,  511,  521,  524,  525,  534,  538,  543,  544,  546,  548,  553,  554,  568,  569,  571,
    572,  574,  577,  578,  587,  588,  589,  590,  591,  602,  603,  604,  605,  606,  607,  614,
    617,  619,  620,  623,  628,  646,  653,  668,  672,  676,  677,  679,  682,  701,  702,  703,
    709,  711,  712,  714,  717,  718,  720,  721,  749,  752,  754,  796,  810,  812,  813,  814,
    816,  819,  828,  850,  854,  855,  867,  875,  885,  894,  895,  898,  899,  902,  910,  913,
    916,  922,  937,  962,  968,  973,  985,  986,  1011, 1012, 1013, 1018, 1034, 1044, 1045, 1047,
    1055, 1056, 1062, 1068, 1073, 1089, 1102, 1106, 1107, 1109, 1126, 1128, 1130, 1150, 1152, 1154,
    1157, 1159, 1160, 1163, 1185, 1193, 1201, 1204, 1223, 1236,
};
const std::set<int> kTwoMarkers = {
    27,   28,   69,   70,   72,   93,   94,   101,  105,  107,  132,  160,  162,  163, 167, 172,
    192,  212,  213,  284,  289,  291,  293,  294,  299,  428,  444,  566,  580,  585, 597, 618,
    666,  680,  681,  704,  710,  713,  765,  766,  797,  826,  872,  907,  915,  920, 933, 934,
    1048, 1050, 1064, 1079, 1083, 1115, 1127, 1149, 1158, 1178, 1183, 1184, 1195, 1258, 1260,
};
// Row 63 is an example: its text names the computer three times, once where no shares were found
// and twice in the request to create one.
const std::set<int> kThreeMarkers = {
    63,  429, 445, 446, 541, 551,  576,  584,  586,  596,  601,
    633, 652, 667, 705, 768, 1019, 1049, 1051, 1186, 1194,
};

// GoogleTest makes a new fixture object for each test, so every test assembles the table afresh
// and none sees what another did.
class EnglishTableTest : public testing::Test {
 protected:
  const std::vector<std::optional<std::string>> texts_ = LanguageTexts(Language::kEnglish);

  // For rows a test relies on. A number outside the slots or an unassigned one throws here, which
  // fails the test, instead of reading an empty optional. The reference points into texts_ and
  // lasts as long as the fixture.
  const std::string& Text(int number) const { return texts_.at(number).value(); }
};

TEST_F(EnglishTableTest, WhichNumbersHoldText) {
  // Fatal on a mismatch, since the loop below indexes up to kTextSlots without a bounds check.
  ASSERT_EQ(texts_.size(), static_cast<size_t>(kTextSlots));
  int assigned = 0;
  for (int n = 0; n < kTextSlots; ++n) {
    SCOPED_TRACE(n);
    const bool unassigned = InRanges(n, kUnassigned);
    // Fatal as well: after a mismatch the dereference below could read an optional that holds
    // nothing.
    ASSERT_EQ(texts_[n].has_value(), !unassigned);
    if (unassigned) continue;
    ++assigned;
    // Checked in both directions: a listed row must be empty, and an assigned row that is not
    // listed must have text.
    EXPECT_EQ(texts_[n]->empty(), InRanges(n, kEmpty));
  }
  // Empty rows are included in this total: 1188 rows with text and 22 without.
  EXPECT_EQ(assigned, 1210);
}

TEST_F(EnglishTableTest, MarkerCountOfEveryRow) {
  for (int n = 0; n < kTextSlots; ++n) {
    if (!texts_[n]) continue;
    // The sets are asked in the order one, two, three, and the first that contains the number
    // decides. Row 27 is only in the second, so 2 is expected; row 1 is in none, so 0 is.
    const int expected = kOneMarker.contains(n)      ? 1
                         : kTwoMarkers.contains(n)   ? 2
                         : kThreeMarkers.contains(n) ? 3
                                                     : 0;
    EXPECT_EQ(CountMarkers(*texts_[n]), expected) << "row " << n << ": " << *texts_[n];
  }
}

TEST_F(EnglishTableTest, LineBreaksAreCrLfPairs) {
  size_t longest = 0;
  for (int n = 0; n < kTextSlots; ++n) {
    if (!texts_[n]) continue;
    const std::string& text = *texts_[n];
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        // For a carriage return at the very end substr gives just that one character, so the
        // comparison fails without reading past the text. Two returns before a line feed fail as
        // well, at the first of them.
        EXPECT_EQ(text.substr(i, 2), "\r\n") << "row " << n;
      }
      if (text[i] == '\n') {
        // The other half of the pairing: a line feed needs a return before it. Testing i > 0 first
        // keeps the index from wrapping around when the text starts with a line feed.
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "row " << n;
      }
    }
    longest = std::max(longest, text.size());
  }
  // Length in bytes, with each line break counting as two. Together with the next check this says
  // that no row is longer than row 63, so a longer text anywhere in the table fails here.
  EXPECT_EQ(longest, 472u);
  EXPECT_EQ(Text(63).size(), 472u);
}

TEST_F(EnglishTableTest, ComposedRowsTakeTheirPiecesFromTheSameTable) {
  // The two shared pieces are read from the table and checked against their wording first; the
  // longer rows below are then expected to contain them unchanged. Rows 26 and 30 have lower
  // numbers than the rows built on them, so their slots are already filled when AssignRows reaches
  // those.
  const std::string share = Text(26);
  const std::string wizard = Text(30);
  EXPECT_EQ(share,
            "A 'Share' is a name of a disk or a folder on a disk that has been shared with other "
            "people on the network.");
  EXPECT_EQ(wizard, "Tovimer connection wizard");
  EXPECT_EQ(Text(51), "Tovimer");

  // With row 30 in place this reads "Welcome to the Tovimer connection wizard".
  EXPECT_EQ(Text(43), "Welcome to the " + wizard);
  EXPECT_EQ(Text(49), "Are you sure you want to cancel the " + wizard +
                          "?. If you cancel this wizard configuration information will not be "
                          "saved.");
  EXPECT_EQ(Text(60), share +
                          "\r\n\r\nPlease select the share on which Tovimer on computer #$ saves "
                          "its data from the shares in the listbox.");
  EXPECT_EQ(Text(63),
            share +
                "\r\n\r\nThere are no shares found on #$. \r\n\r\nTovimer requires a connection "
                "to the shared disk (or folder on a disk) where Tovimer on computer #$ saves its "
                "data. Please create this share on the computer #$ and rerun this wizard.\r\n\r\n"
                "Consult your windows help for help on how to create a shared disk on this "
                "computer (look for: 'Share a folder or drive with other people').");
  // Here the shared piece stands in the middle of the sentence, so the spaces on both sides of it
  // must come from the surrounding text.
  EXPECT_EQ(Text(113),
            "Tovimer has been installed on this machine but no computers on your network are "
            "configured yet for sharing or synchronizing outlook items.\r\n\r\nDo you want to "
            "run the " +
                wizard +
                " now for configuring other computers with which to share or synchronize outlook "
                "items?");
  EXPECT_EQ(Text(153), "Tovimer#$ for Microsoft Outlook");
  EXPECT_EQ(Text(809), share +
                           "\r\n\r\nSelect the shared disk or folder that will be used by Tovimer "
                           "to save data files for the exchange of information between "
                           "computers.");
}

// Compares whole texts, so spaces at the ends count too: row 21 starts with one, rows 32 and 634
// end with one, and row 1189 has both. Markers appear as "#$" because nothing has been filled in
// yet.
TEST_F(EnglishTableTest, ExactRows) {
  const struct {
    int number;
    const char* text;
  } rows[] = {
      {1, "OK"},
      {6, "Close"},
      {21, " #$ cannot be empty"},
      {27, "Fill out the password for '#$' used on computer #$"},
      {32, "Username and password for connecting to #$ "},
      {53,
       "The connection wizard did not find any connected computers running in your local "
       "network.\r\n\r\nPLEASE CHECK IF YOUR COMPUTER ON THE NETWORK IS RUNNING.  If it is "
       "running and not listed here there may be a network problem. Use 'MY NETWORK PLACES' (or "
       "'Network Neighbourhood') on your desktop to find out if the computer is visible on the "
       "network and correct the problem.\r\nThe first thing you could try is restarting your "
       "computers."},
      {160,
       "If computer #$ is running Windows 95/98/ME:\r\n   The share #$ is protected by a "
       "password. Please enter this password."},
      {247,
       "This folder has been created when you:\r\n- ran this wizard on another computer\r\n- "
       "pointed to THIS computer\r\n- selected a share on THIS computer\r\n- created the "
       "Tovimer_Data folder in this share"},
      {339, "BusinessAddress City"},
      {465, "computer"},
      {525,
       "Select the computers on which you want the folder #$ to be Read-Only.\r\n\r\nUnselect "
       "to mark the folder as writeable.\r\n\r\n\r\nClick Next to start the data preparation "
       "process."},
      {567, "ITEM"},
      {574,
       "Tovimer cannot process the file\r\n #$ \r\n\r\nManually open this file by double "
       "clicking it and add the contents to Outlook"},
      {608, "DUPLICATE"},
      {626, "TOVIMER ID"},
      {630, "The messaging interface has returned"},
      {634, "Automation error "},
      {771, "LAN"},
      {772, "FTP"},
      {807, "server"},
      {838,
       "There are two scenario's that require the use of an alternative name for this computer. "
       "If both scenario's do not apply then skip this step by clicking Next.\r\n\r\nAn "
       "alternative computer name has to be used when:\r\n\r\n1. You want to use Outlook and "
       "Tovimer for ANOTHER USER on THIS computer.\r\n\r\n 2. You are running Outlook and "
       "Tovimer with Microsoft Terminal Server."},
      {888,
       "Specify the path and folder on this computer where Tovimer can save all data (e.g: "
       "C:\\Tovimer_local). Make sure you have read, write and delete access rights in this "
       "folder."},
      {908, "uploading"},
      {909, "downloading"},
      {1009, "No password set. Using default password: 'Plumtex'"},
      {1046, "Duplicated_Items"},
      {1068,
       "Folder #$ is empty and empty folders cannot be resynced.\r\n\r\nIf this folder is NOT "
       "empty on another computer then start this synchronization wizard on that "
       "computer.\r\n\r\nCancel this wizard by clicking the Cancel button"},
      {1091,
       "Tovimer can use a mapped Network Drive instead the \\\\Servername\\Sharename\\Path "
       "syntax. Example 'H:\\Users\\Data'."},
      {1189, " and "},
      {1248, "in Cloud mode"},
  };
  // The comparison is by content, as one side is a std::string. A wrong text is reported and the
  // loop goes on to the next row, but an unassigned number throws in Text and ends the test.
  for (const auto& row : rows) EXPECT_EQ(Text(row.number), row.text) << "row " << row.number;
}

// The rows that name the maker's addresses or an example all use the same
// values.
TEST_F(EnglishTableTest, SuppliedAddressesAndExamples) {
  // The parentheses are part of this value, as the rows using it show the address in brackets. The
  // mail address is kept bare, because some rows place it straight into a sentence.
  const std::string support = "(https://www.tovimer.example/support)";
  const std::string mail = "support@tovimer.example";
  EXPECT_EQ(Text(9),
            "Please see whether help for this error is available on our technical support web "
            "page " +
                support + ".\r\n\r\nIf not then:");
  EXPECT_EQ(Text(10),
            "If this error occurs several times then please send the log files to "
            "technical support (" +
                mail +
                "). Do this before you restart Outlook (restarting Outlook overwrites "
                "the logfiles).\r\n\r\nPlease see the 'logging and errors' tab on the "
                "Tovimer Advanced Option page for the location of the log files");
  EXPECT_EQ(Text(145),
            "Tovimer is unable to open your browser. Please go to our web site "
            "(https://www.tovimer.example/) manually.");
  // Only this part of the row is compared; the rest of it, including its marker, is left to the
  // marker count test.
  EXPECT_NE(Text(169).find("\r\nPlease visit our page of frequently asked questions "
                           "(https://www.tovimer.example/faq)"),
            std::string::npos);
  // Only the shared ending is compared, because the rows differ before it: 1065 has no marker and
  // 1083 has two.
  for (const int n : {1065, 1083}) {
    EXPECT_TRUE(Text(n).ends_with(" See our technical support page " + support +
                                  " for help on how to resync a folder."))
        << n;
  }
  EXPECT_EQ(Text(1175), "Tovimer has created the email to " + mail + " in your Drafts folder");
  // The shared opening is checked up to the point where the rows go their own way; 1177 has no
  // marker, 1178 has two.
  for (const int n : {1177, 1178}) {
    EXPECT_TRUE(Text(n).starts_with("Tovimer has created the email to " + mail + " in your ")) << n;
  }
  EXPECT_NE(Text(445).find("Example: '#$' on this computer can be '#$ - John' on the other "
                           "computers."),
            std::string::npos);
  // Each doubled backslash in the source is a single one in the text, and the two line breaks
  // after the example are part of what must be found.
  EXPECT_NE(Text(1247).find("(e.g: 'My Documents\\Dropbox\\Shared with John')\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(Text(945),
            "Tovimer can prefix the subject of appointments or tasks received from other "
            "computers.\r\ne.g. 'Dentist' becomes '[JD] Dentist'");
}

}  // namespace
}  // namespace tov
