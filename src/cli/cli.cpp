/*
 * Takes the program from its argument words to an exit status. RunCli answers help and version
 * itself; Run then checks the command line, the settings file and language, the model, the
 * measurement ids, and the port and output files, in that order. Each check returns an error text,
 * empty when fine, and the first error ends the run with the usage status before the command's own
 * function is called. Only after the checks is the terminal shell installed, and it is taken out
 * again before it goes out of scope.
 */
#include "cli/cli.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/ini_file.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/connection.h"
#include "cli/terminal.h"
#include "cli/terminal_shell.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "sim/install.h"

#ifndef KORVEX_VERSION
#define KORVEX_VERSION "unknown"
#endif

namespace korvex {

namespace {

namespace fs = std::filesystem;

int ReportUsage(const std::string& error) {
  TellUser("korvex-cli: " + error + "\nTry 'korvex-cli --help'.");
  return kExitUsage;
}

// The tool lies beside the program and shares its settings file and log names.
ProgramPaths SharedPaths() {
  // Only the folder comes from this tool's own location; the paths are then worked out as if the
  // main program had been started from there.
  const ProgramPaths own = FindProgramPaths();
#ifdef _WIN32
  return ProgramPathsFor(own.exeFolder + "korvex.exe");
#else
  return ProgramPathsFor(own.exeFolder + "korvex");
#endif
}

bool IsFolder(const std::string& path) {
  // With an error_code the test does not throw on a file system error; such a path simply counts
  // as no folder.
  std::error_code ec;
  return fs::is_directory(PathFromUtf8(path), ec);
}

std::string WithSeparator(std::string folder) {
  // Either slash counts as an ending on every platform. An empty folder stays empty, since a lone
  // separator would name the root.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
    folder += static_cast<char>(fs::path::preferred_separator);
  }
  return folder;
}

// A file the command is to write must be writable before the ECU is woken for it: a regular file
// or a new one, never a device or FIFO. The check changes nothing there.
std::string CheckOutputFile(const std::string& file) {
  return OutputFileProblem(file, LinkRule::kFollow);
}

// The sections that hold language texts: every one but [Settings] and [Modells].
bool IsLanguage(const IniFile& ini, const std::string& name) {
  const std::vector<std::string> languages = LanguageSections(ini);
  return std::find(languages.begin(), languages.end(), name) != languages.end();
}

std::string DebugLogFolderProblem(const std::string& folder) {
  if (!IsFolder(folder)) return "the debug log folder '" + folder + "' does not exist";
  std::string reason;
  if (!FolderTakesNewFile(folder, &reason)) {
    return "the debug log folder '" + folder + "' takes no new file: " + reason;
  }
  return "";
}

// Settings file and language, with the options laid over them in memory only.
std::string LoadSettingsAndTexts(const CliOptions& options) {
  ProgramPaths& paths = ThePaths();
  paths = SharedPaths();
  if (options.settingsFile) paths.settingsFile = *options.settingsFile;
  Settings& settings = TheSettings();
  LoadSettings(settings, paths.settingsFile, paths.dataFolder);
  // LoadSettings returns nothing that could be tested, so the file is read again: this shows
  // whether it is readable and supplies the sections and texts needed below.
  const auto ini = IniFile::Load(paths.settingsFile);
  if (!ini) {
    const std::string problem = OutputFileProblem(paths.settingsFile);
    return "the settings file '" + paths.settingsFile + "' cannot be read or created" +
           (problem.empty() ? "" : " (" + problem + ")");
  }
  // An emptied or damaged file would otherwise make every model key unknown.
  if (!ini->HasSection("Modells")) {
    return "the settings file " + paths.settingsFile +
           " has no [Modells] section; delete it to get the defaults back";
  }

  // The options come after LoadSettings, which would overwrite them, and before the language
  // check, so that --language is tested like a configured name.
  if (options.port) settings.port = *options.port;
  if (options.fast) settings.fastLink = 1;
  if (options.model) settings.modell = *options.model;
  if (options.language) settings.language = *options.language;
  if (!IsLanguage(*ini, settings.language)) {
    // An unknown language from the command line is an error, while one from the settings file only
    // gives a warning and falls back to English. Without an English section the configured name
    // stays.
    if (options.language) return "unknown language '" + *options.language + "'";
    const std::string fallback = IsLanguage(*ini, "English") ? "English" : settings.language;
    TellUser("korvex-cli: the settings file has no language '" + settings.language + "'" +
             (fallback != settings.language ? "; " + fallback + " is used" : ""));
    settings.language = fallback;
  }
  LoadLanguageSection(*ini, settings.language);
  return "";
}

// Binds the model of the settings (or --model) and builds its lists.
std::string BindCurrentModel(const CommandSpec& command) {
  const Settings& settings = TheSettings();
  if (settings.modell.empty()) {
    return "no model selected: give --model KEY ('korvex-cli models' lists the keys)";
  }
  const ModelEntry* entry = FindModelEntry(settings, settings.modell);
  if (!entry) return "unknown model key '" + settings.modell + "'";
  if (!BindModelEntry(*entry)) {
    return "model '" + settings.modell + "' has the unknown model code '" + entry->modelCode + "'";
  }
  const DriverTable& table = TheDriverTable();
  const bool online = command.needs == CommandNeeds::Connection;
  // A model code can be bound and still lack driver functions. Every command here needs the two
  // list functions; one that goes online needs the link and identification threads as well.
  if (!table.BuildLists || !table.FillValueList ||
      (online && (!table.LinkThread || !table.IdentifyThread))) {
    return "there is no driver for model '" + settings.modell + "' yet";
  }
  RebuildLists(false);
  if (!command.hasAbility(table)) {
    return "model '" + settings.modell + "' offers no " + command.ability;
  }
  return "";
}

std::string CheckIds(const CliOptions& options, std::vector<int>& ids) {
  const std::vector<ValueSelectorItem> offered = OfferedMeasurements();
  for (const std::string& text : options.arguments) {
    const std::optional<int> id = ParseId(text);
    bool known = false;
    // Text that is no number gives an empty `id`, which matches no item, so it gets the same
    // message as an id the model lacks. The dereference after the loop is therefore reached only
    // with a value.
    for (const ValueSelectorItem& item : offered) known = known || (id && item.id == *id);
    if (!known) {
      return "model '" + TheSettings().modell + "' offers no measurement id '" + text +
             "' ('korvex-cli measurements' lists them)";
    }
    // Kept in the order given, duplicates included: the arguments 9 7 9 give three entries.
    ids.push_back(*id);
  }
  return "";
}

std::string PrepareConnection(const CommandSpec& command, const CliOptions& options,
                              ConnectRequest& request) {
  if (TheSettings().port.empty()) return "no serial port: give --port NAME";
  // --debug-log wins whatever the Logging key holds. With neither of them the request's folder is
  // left as it came, and the folder test below is skipped if that is empty.
  if (options.debugLogDir) {
    request.debugLogDir = WithSeparator(*options.debugLogDir);
  } else if (TheSettings().logging == 1) {
    request.debugLogDir = WithSeparator(TheSettings().loggingDirectory);
  }
  if (!request.debugLogDir.empty()) {
    const std::string problem = DebugLogFolderProblem(request.debugLogDir);
    if (!problem.empty()) return problem;
  }
  if (command.arguments == CommandArguments::File) {
    // Needs a command line that has passed CheckCommandLine, as front() requires an argument to be
    // there.
    return CheckOutputFile(options.arguments.front());
  }
  if (options.csvFile) return CheckOutputFile(*options.csvFile);
  return "";
}

int Run(const CliOptions& options) {
  const CommandSpec* command = FindCommand(options.command);
  if (!command) return ReportUsage("unknown command '" + options.command + "'");
  if (std::string error = CheckCommandLine(*command, options); !error.empty()) {
    return ReportUsage(error);
  }
  if (std::string error = LoadSettingsAndTexts(options); !error.empty()) {
    return ReportUsage(error);
  }
  TerminalShell shell(!options.yes);
  CommandContext context{options, shell, {}, {}};
  // A command that needs nothing but the settings skips the model, so it also works when none is
  // selected or the key is unknown.
  if (command->needs != CommandNeeds::Settings) {
    if (std::string error = BindCurrentModel(*command); !error.empty()) return ReportUsage(error);
    if (command->arguments == CommandArguments::Ids) {
      if (std::string error = CheckIds(options, context.ids); !error.empty()) {
        return ReportUsage(error);
      }
    }
  }
  if (command->needs == CommandNeeds::Connection) {
    if (std::string error = PrepareConnection(*command, options, context.connect); !error.empty()) {
      return ReportUsage(error);
    }
  }
  InstallShell(&shell);
  // The notifier holds a reference to the local `shell`, so it must be cleared before this
  // function returns.
  SetInterruptNotifier([&shell] { shell.Notify(); });
  // Stays the result when the command throws, because the assignment in the try block is then
  // never made.
  int status = kExitConnect;
  try {
    status = command->run(context);
  } catch (const std::exception& e) {
    // Threads of the connection still use the shell: end them while it exists.
    EndConnection();
    TellUser(std::string("korvex-cli: ") + e.what());
  }
  // Reached both after a normal run and after a caught exception. The usage errors above return
  // before anything was installed and have nothing to undo.
  SetInterruptNotifier({});
  InstallShell(nullptr);
  return status;
}

}  // namespace

int RunCli(std::span<const std::string> args) {
  InstallInterruptHandlers();
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) return ReportUsage(parsed.error);
  const CliOptions& options = parsed.options;
  // Help wins over --version and over a missing command, but not over a parse error: "--help
  // --bogus" ends as a usage error.
  if (options.help) {
    std::string help = HelpText();
    // The help text ends with a newline, taken off here because it is written as a line.
    help.pop_back();
    return WriteResultLine(help) ? kExitOk : OutputFailedStatus();
  }
  if (options.version) {
    return WriteResultLine(std::string("korvex-cli ") + KORVEX_VERSION) ? kExitOk
                                                                        : OutputFailedStatus();
  }
  if (options.command.empty()) return ReportUsage("no command given");
  sim::InstallSimulator();
  // Catches what Run throws outside its own try block, for instance while the settings are loaded.
  try {
    return Run(options);
  } catch (const std::exception& e) {
    TellUser(std::string("korvex-cli: ") + e.what());
    return kExitConnect;
  }
}

}  // namespace korvex
