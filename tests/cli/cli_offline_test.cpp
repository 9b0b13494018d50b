// korvex-cli without an ECU: the help, the lists that need only the settings and the driver,
// and every usage error with its exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/settings.h"
#include "cli_process.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"

namespace korvex {
namespace {

using ::testing::HasSubstr;
using testing::Lines;
using testing::ProcessResult;
using testing::RunCli;
using testing::TempFolder;

// The core's own view of a model in a language: what the selectors and the actuator list hold.
struct CoreLists {
  // Each entry is "id<TAB>name", the line format the test expects from the measurements command,
  // so the two lists can be compared as they are.
  std::vector<std::string> measurements;
  // Each entry is index, kind, engineOff and name joined by tabs, as the actuators command is
  // expected to print them.
  std::vector<std::string> actuators;
};

// Works through the core's global language table and registry in the test process, so each call
// clears both before it fills them again. The result is a copy in strings: lists from an earlier
// call stay valid when a later call binds another model or language.
CoreLists ListsOf(const std::string& modelKey, const std::string& language) {
  ClearLanguageTable();
  const IniFile ini = IniFile::Parse(DefaultSettingsText());
  LoadLanguageSection(ini, language);
  ResetRegistry();
  CoreLists lists;
  for (const auto& [key, value] : ini.Entries("Modells")) {
    if (key != modelKey) continue;
    // The value is split at its first comma: "P8,PF10" becomes "P8" and "PF10". Without a comma,
    // as in "MIU1", substr takes the whole value and the second part is empty.
    const std::size_t comma = value.find(',');
    const ModelEntry entry{key, value.substr(0, comma),
                           comma == std::string::npos ? "" : value.substr(comma + 1)};
    BindModelEntry(entry);
    // The selectors and the actuator list are read below, so they have to be rebuilt after the
    // entry is bound.
    RebuildLists(false);
  }
  for (const ValueSelectorItem& item : TheValueSelectors()[0].items) {
    // Items without a positive id or without a name are passed over, so the expected list holds
    // only entries that have both.
    if (item.id > 0 && !item.name.empty()) {
      lists.measurements.push_back(std::to_string(item.id) + "\t" + item.name);
    }
  }
  for (const ActuatorEntry& e : TheActuatorList()) {
    lists.actuators.push_back(std::to_string(e.index) + "\t" + std::to_string(e.kind) + "\t" +
                              std::to_string(e.engineOff) + "\t" + e.name);
  }
  return lists;
}

// Gives each test its own folder and settings file. The file does not exist until a test writes it
// or the first korvex-cli run creates it with the defaults.
class CliOfflineTest : public ::testing::Test {
 protected:
  // Puts the test's settings file in front of the arguments, so a run never depends on a settings
  // file elsewhere. The vector is taken by value and the caller's own list stays unchanged.
  std::vector<std::string> With(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--settings", settings_});
    return args;
  }

  TempFolder folder_;
  // Must stay below folder_: members are initialised in the order of declaration, and this one
  // asks the folder for a path.
  std::string settings_ = folder_.File("korvex.ini");
};

// The numbers 130 and 141 in the list are the exit statuses 128 + SIGINT (2) and 128 + SIGPIPE
// (13), which the help must explain along with the commands.
TEST_F(CliOfflineTest, HelpDocumentsCommandsOptionsAndExitStatuses) {
  const ProcessResult r = RunCli({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  for (const char* word : {"models",
                           "measurements",
                           "actuators",
                           "identify",
                           "read ID... [--cycles N]",
                           "status",
                           "faults",
                           "clear-faults",
                           "monitor ID... --csv FILE (--cycles N | --seconds S)",
                           "report FILE",
                           "plot FILE.csv --png OUT.png [--from S] [--to S] [--channels LIST]",
                           "--settings FILE",
                           "--port NAME",
                           "--model KEY",
                           "--language NAME",
                           "--yes",
                           "--debug-log DIR",
                           "130",
                           "141",
                           "Simulator"}) {
    EXPECT_THAT(r.out, HasSubstr(word));
  }
}

TEST_F(CliOfflineTest, FirstRunWritesTheDefaultFileAndOptionsAreNotSavedBack) {
  const ProcessResult first = RunCli(With({"models"}));
  ASSERT_EQ(first.status, 0) << first.err;
  const auto written = ReadFileBytes(settings_);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, DefaultSettingsText());

  // This run names a port, a model and a language that differ from the defaults. The file is then
  // compared byte for byte with the state after the first run, so an option that leaked into it
  // would show.
  const ProcessResult second = RunCli(
      With({"--port", "Simulator", "--model", "MIUG3", "--language", "English", "measurements"}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(ReadFileBytes(settings_), written);
}

TEST_F(CliOfflineTest, ModelsListsTheEntriesInFileOrderWithoutDisabledOnes) {
  std::string text(DefaultSettingsText());
  const std::string p8 = "P8 PF10 = P8,PF10";
  // A leading '-' on the key disables an entry. The searched text has to be in the default
  // settings: with no match, find gives npos and replace throws std::out_of_range.
  text.replace(text.find(p8), p8.size(), "-" + p8);
  const std::string miu = "MIU1 = MIU1";
  text.replace(text.find(miu), miu.size(), "My bike = MIU1,PF09,extra");
  folder_.Write("korvex.ini", text);

  const ProcessResult r = RunCli(With({"models"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> expected;
  // The expected lines come from the edited text itself, in the order the parser gives, so the
  // test needs no fixed list of models.
  for (const auto& [key, value] : IniFile::Parse(text).Entries("Modells")) {
    if (key.front() == '-') continue;
    const std::size_t comma = value.find(',');
    std::string variant = comma == std::string::npos ? "" : value.substr(comma + 1);
    // A second comma ends the variant. "MIU1,PF09,extra" first leaves "PF09,extra" and then
    // "PF09"; without another comma the text stays whole.
    variant = variant.substr(0, variant.find(','));
    expected.push_back(key + "\t" + value.substr(0, comma) + "\t" + variant);
  }
  EXPECT_EQ(lines, expected);
  EXPECT_THAT(lines, ::testing::Contains("My bike\tMIU1\tPF09"));
  // An entry without a variant still prints its tab, so every line has three fields for a script
  // to split.
  EXPECT_THAT(lines, ::testing::Contains("5DM\t5DM\t"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("P8 PF10")));
}

TEST_F(CliOfflineTest, MeasurementsAndActuatorsAreTheModelsListsInTheChosenLanguage) {
  for (const char* language : {"English", "Deutsch"}) {
    const CoreLists core = ListsOf("MIUG3", language);
    // Without this check, a model that failed to bind could leave two empty lists that compare
    // equal, and the test would prove nothing.
    ASSERT_FALSE(core.measurements.empty());
    const ProcessResult m =
        RunCli(With({"--model", "MIUG3", "--language", language, "measurements"}));
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(Lines(m.out), core.measurements) << language;
    const ProcessResult a = RunCli(With({"--model", "MIUG3", "--language", language, "actuators"}));
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(Lines(a.out), core.actuators) << language;
  }
  // Shows that the language matters at all: if both languages gave the same names, the comparisons
  // above could not tell whether --language was followed.
  EXPECT_NE(ListsOf("MIUG3", "English").measurements, ListsOf("MIUG3", "Deutsch").measurements);
}

TEST_F(CliOfflineTest, TheSettingsFileChoosesModelAndLanguageWhenNoOptionDoes) {
  std::string text(DefaultSettingsText());
  // Eight is the length of "Modell =", so the key is replaced in place and given a value. In the
  // same way 18 covers "Language = Deutsch" below.
  text.replace(text.find("Modell ="), 8, "Modell = MIU1");
  text.replace(text.find("Language = Deutsch"), 18, "Language = English");
  folder_.Write("korvex.ini", text);
  const ProcessResult r = RunCli(With({"measurements"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), ListsOf("MIU1", "English").measurements);
}

// The command line names a valid model key, yet without a [Modells] section no key can be found.
// The message must therefore point to the file and the way out of it, not call the key unknown.
TEST_F(CliOfflineTest, ADamagedSettingsFileIsNamedInsteadOfEveryModelKey) {
  for (const char* damaged : {"", "\x00\x01junk\r\n", "[Settings]\r\nModell = MIUG3\r\n"}) {
    folder_.Write("korvex.ini", damaged);
    const ProcessResult r = RunCli(With({"--model", "MIUG3", "measurements"}));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the settings file " + settings_ +
                                 " has no [Modells] section; delete it to get the defaults back"));
  }
}

// A missing language in the settings file is only a warning and the run succeeds. The same name
// given with --language is a usage error with status 2, which the UnknownLanguage case below
// checks.
TEST_F(CliOfflineTest, ALanguageTheFileLacksFallsBackToEnglishAndSaysSo) {
  std::string text(DefaultSettingsText());
  text.replace(text.find("Language = Deutsch"), 18, "Language = Klingon");
  folder_.Write("korvex.ini", text);
  const ProcessResult r = RunCli(With({"--model", "MIUG3", "measurements"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), ListsOf("MIUG3", "English").measurements);
  EXPECT_THAT(r.err, HasSubstr("no language 'Klingon'; English is used"));
  // The fallback has to hold for a command that connects as well, not just for the offline lists;
  // --yes keeps the run from waiting at the prompt.
  const ProcessResult read =
      RunCli(With({"--model", "MIUG3", "--port", "Simulator", "--yes", "read", "1"}), "", 60000);
  EXPECT_EQ(read.status, 0) << read.err;
}

// On Linux every write to /dev/full fails with "no space left", which stands for a full disk
// behind a redirected output. A command that ignored the failed write or flush would end with 0
// here.
TEST_F(CliOfflineTest, AStandardOutputThatTakesNothingIsAFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::ChildSetup full;
  full.stdoutFile = "/dev/full";
  const std::vector<std::vector<std::string>> commands = {
      With({"models"}),
      With({"--model", "MIUG3", "--language", "English", "measurements"}),
      With({"--model", "MIUG3", "--language", "English", "actuators"}),
      {"--version"},
      {"--help"}};
  for (const std::vector<std::string>& args : commands) {
    const ProcessResult r = RunCli(args, "", 20000, full);
    // The command is the last word of each argument list, so args.back() tells which one failed.
    EXPECT_EQ(r.status, 1) << args.back() << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("standard output could not be written")) << args.back();
  }
}

// One wrong command line: the name becomes part of the test's name, and the arguments follow the
// settings file and language that the test puts in front.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* errorText;  // part of the message on standard error
};

// GoogleTest finds this overload through the type's namespace and shows the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the fixture, for With and the settings file, with the parameter interface, so one test
// body runs once for each UsageCase.
class CliUsageTest : public CliOfflineTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, ExitsWithTwoAndSaysWhy) {
  const UsageCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // English goes in front of the case's own arguments to fix the language of the messages. A case
  // that brings its own --language follows it, and "Klingon" must be refused although a valid
  // language came first.
  args.insert(args.begin(), {"--language", "English"});
  const ProcessResult r = RunCli(With(args), "", 20000);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.errorText));
  // A usage error must leave standard output empty, so that a script reading it never takes a
  // message for data.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// korvex-cli draws pictures only when it is built with the GUI.
constexpr const char* kPlotMissingLog =
    KORVEX_PLOT_BUILT ? "The file cannot be read" : "plot is not available";

// A model, a port and --yes are all given, so that the one thing wrong in a case is what its name
// says.
const std::vector<std::string> kMiug3 = {"--model", "MIUG3", "--port", "Simulator", "--yes"};

// Puts the common options before the command: {"read", "0"} becomes --model MIUG3 --port Simulator
// --yes read 0.
std::vector<std::string> Miug3(std::vector<std::string> rest) {
  rest.insert(rest.begin(), kMiug3.begin(), kMiug3.end());
  return rest;
}

// The name in each row becomes a part of the test name, so it must be unique and hold only
// letters, digits and underscores. NoModel and NoPort rely on the default settings, which select
// neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command"},
        // An empty word is the command: an unset variable in a script must not run the next.
        UsageCase{"EmptyCommand", {"", "models"}, "no command"},
        UsageCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"UnknownOption", {"--colour", "models"}, "unknown option '--colour'"},
        UsageCase{"UnknownShortOption", {"-x", "models"}, "unknown option '-x'"},
        UsageCase{"OptionWithoutValue", {"models", "--port"}, "'--port' needs a value"},
        UsageCase{"FlagWithValue", {"--yes=1", "models"}, "takes no value"},
        UsageCase{"ArgumentsToModels", {"models", "extra"}, "takes no arguments"},
        UsageCase{"UnknownModelKey", {"--model", "X9", "measurements"}, "unknown model key 'X9'"},
        UsageCase{"NoModel", {"measurements"}, "no model selected"},
        UsageCase{"UnknownLanguage", {"--language", "Klingon", "models"}, "unknown language"},
        // Sections of the file that hold no language texts.
        UsageCase{"SettingsSectionAsLanguage",
                  {"--language", "Settings", "models"},
                  "unknown language 'Settings'"},
        UsageCase{"ModelsSectionAsLanguage",
                  {"--language", "Modells", "models"},
                  "unknown language 'Modells'"},
        UsageCase{"IdNotOffered", Miug3({"read", "86"}), "offers no measurement id '86'"},
        UsageCase{"IdZero", Miug3({"read", "0"}), "offers no measurement id '0'"},
        UsageCase{"IdNotANumber", Miug3({"read", "rpm"}), "offers no measurement id 'rpm'"},
        UsageCase{"ReadWithoutIds", Miug3({"read"}), "at least one measurement id"},
        UsageCase{"CyclesZero", Miug3({"read", "1", "--cycles", "0"}), "--cycles needs"},
        UsageCase{"CyclesNotANumber", Miug3({"read", "1", "--cycles=many"}), "--cycles needs"},
        UsageCase{"CsvForRead", Miug3({"read", "1", "--csv", "x.csv"}), "--csv does not apply"},
        UsageCase{"CyclesForStatus", Miug3({"status", "--cycles", "2"}), "does not apply"},
        UsageCase{"MonitorNineIds",
                  Miug3({"monitor", "1", "2", "3", "4", "5", "6", "7", "8", "9", "--csv", "x.csv",
                         "--cycles", "1"}),
                  "at most eight ids"},
        UsageCase{"MonitorWithoutCsv", Miug3({"monitor", "1", "--cycles", "1"}), "needs --csv"},
        UsageCase{"MonitorWithoutLength", Miug3({"monitor", "1", "--csv", "x.csv"}),
                  "either --cycles N or --seconds S"},
        UsageCase{"MonitorBothLengths",
                  Miug3({"monitor", "1", "--csv", "x.csv", "--cycles", "1", "--seconds", "1"}),
                  "either --cycles N or --seconds S"},
        UsageCase{"SecondsNegative", Miug3({"monitor", "1", "--csv", "x", "--seconds", "-1"}),
                  "--seconds needs"},
        UsageCase{"ReportWithoutFile", Miug3({"report"}), "exactly one file name"},
        UsageCase{"ReportIntoMissingFolder", Miug3({"report", "/nonexistent/dir/r.txt"}),
                  "does not exist"},
        UsageCase{"MissingDebugLogFolder", Miug3({"--debug-log", "/nonexistent/dir", "identify"}),
                  "does not exist"},
        UsageCase{"NoPort", {"--model", "MIUG3", "identify"}, "no serial port"},
        UsageCase{"StatusWithoutAbility",
                  {"--model", "P7 PF09", "--port", "Simulator", "status"},
                  "model 'P7 PF09' offers no status"},
        UsageCase{"ClearFaultsWithoutAbility",
                  {"--model", "P8 PF09", "--port", "Simulator", "clear-faults"},
                  "model 'P8 PF09' offers no fault clearing"},
        UsageCase{"PlotWithoutPng", {"plot", "ride.csv"}, "plot needs --png FILE"},
        UsageCase{"PlotOfAMissingLog",
                  {"plot", "/nonexistent/ride.csv", "--png", "x.png"},
                  kPlotMissingLog}),
    [](const ::testing::TestParamInfo<UsageCase>& c) { return c.param.name; });

}  // namespace
}  // namespace korvex
