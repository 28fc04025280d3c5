/*
 * Turns the argument list into a CommandLine, checks which options may go together, and then runs
 * either a scenario or a single source. Both kinds of run pass through runWithReports, which
 * attaches the session account as an observer beforehand and writes the summary and the timeline
 * from it afterwards. Errors are printed where they are found and come back as false while the
 * command line is read, and as an exit status from then on. The CommandLine lives in vynHostMain
 * for the whole run, and the lambdas that start a run refer to it.
 */
#include "cli/program.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/runner.h"
#include "cli/scenario.h"
#include "reports/session_summary.h"
#include "reports/timeline_svg.h"

namespace vyn {

// The text goes to the output stream for --help and to the error stream after a bad command line.
// Its figures, such as the default frame and the longest advance, are written out by hand, so a
// change to those values in the code has to be made here too. A closing parenthesis directly
// followed by a double quote would end the raw string early.
std::string usageText() {
  return R"(usage: vyn-host [--json] [--player-log] [--wire] [--summary] [--timeline FILE.svg]
                [--snapshots DIR] [--player sim|media] [--cache-dir DIR | --no-cache]
                [SCENARIO | -]
       vyn-host [options] --play SOURCE [--header NAME:VALUE]...

Runs the player plugin in a headless host and prints what crosses each player view's channel
and the plugin's sessions channel.
With no SCENARIO it tells a built-in story; with - it reads the steps from standard input and
runs each as its line arrives.
README.md says more about everything below, and what the transcript's lines hold.

Options:
  --json        one JSON object per line instead of readable lines
  --player-log  also every operation the plugin makes on a vendor player
  --wire        also the exact bytes of every call, event and reply, in hex
  --summary     at the end, one line per session with its figures (with --json, one
                {"summary": {...}} object each, after all other lines)
  --timeline FILE.svg
                at the end (also after a bad step), a picture of the run: a lane per session
  --snapshots DIR
                a PNG file of each view in DIR (made if missing) at its first frame, at each
                rebind and at the end, named after the time, the view and the moment
  --player sim|media
                sim (the default): simulated players on a virtual clock, the same on every run;
                media: a real engine that plays files and http(s) sources on wall time
  --cache-dir DIR
                the media player's disk cache in DIR (made if missing), which the next run finds;
                without it the platform's cache folder: $XDG_CACHE_HOME/vyn_tencent_player, else
                ~/.cache/vyn_tencent_player. A folder that cannot hold it leaves every source to
                the network, and each view that plays one receives a "diagnostic" "cache" event
  --no-cache    the media player without a disk cache: every source from the network, and
                "preload" answered as unsupported
  --play SOURCE one view plays a path or an http(s) url until "ended" or "error", then dispose
                (the media player unless --player sim is given)
  --header NAME:VALUE
                a request header for --play's source (repeatable)
  --help        this text

Steps, one JSON object per line; blank lines and # lines are skipped (readable output shows
# lines). Players are numbered from 1 as the plugin makes them, native views as views are made.
  {"create": V, "args": A, "frame": [x, y, w, h]}  create view V ("args" absent: none; frame
                                                   defaults to [0, 0, 320, 180]); the UI hears
                                                   its channel once the host has answered, so
                                                   pass "waitForListen": true in A and call
                                                   "listen" on V next, as UIs should
  {"destroy": V}                                   the host lets view V go
  {"call": V, "method": M, "args": A}              the UI calls M on view V's channel
  {"sessions": M, "args": A}                       the UI calls M on the plugin's sessions
                                                   channel: "prepare" with controllerId, url,
                                                   headers, startPositionMs; "dispose" with
                                                   controllerId; "configure", "preload",
                                                   "cancelPreload" (docs/protocol.md)
  {"advance": MS}                                  run the clock on MS milliseconds (0 to
                                                   3600000 per step)
  {"player": P, "set": {...}}                      pin what player P reports from now on:
                                                   currentPlaybackTime, duration,
                                                   playableDuration (seconds), width, height,
                                                   startResult (its next startVodPlay result)
  {"player": P, "playEvent": CODE, "param": D}     player P calls its listener (D: a map, or
  {"player": P, "netStatus": D}                    absent or null for none)
  {"snapshot": V, "file": "PATH.png"}              write what view V shows now as a PNG file
  {"wait": V, "for": TYPE, "timeoutMs": MS}        run until view V receives a TYPE event
                                                   (MS: default 10000); only an event that
                                                   arrives after the step begins counts
  {"wait": V, "for": TYPE, "since": "create"}      the same, but one that view V received
                                                   since it was created counts too
The "player" steps need the simulated player. After each step the host runs until idle.

Simulated sources: sim://NAME?duration=MS&width=W&height=H&prepare=MS&stall=AT:FOR,...&
fail=CODE&failAt=MS (every setting optional); any other url fails as unreachable.

Values: a JSON integer that fits 32 bits is an int32, a larger one an int64, a number with a
fraction or exponent a float64, an object a map with text keys. A one-key object whose key
starts with $ is tagged: {"$int32": n}, {"$int64": n}, {"$float64": x} (x may be "NaN",
"Infinity", "-Infinity"), {"$bytes": "hex"}, {"$map": [[key, value], ...]} (keys of any kind),
and the typed lists {"$int32s": [...]}, {"$int64s": [...]}, {"$float32s": [...]},
{"$float64s": [...]} (float items may be "NaN", "Infinity", "-Infinity"). JSON output prints
values the same way, so any printed value can be pasted into a scenario.

Summary, per session (the views of one controller id, or a prepare and the views that bind it,
until a dispose ends it):
  controllerId        the id the plugin keeps it under
  views               the views that held it, in the order they bound it
  loads               "load" calls
  prepares            "prepare" calls about it on the sessions channel
  timeToFirstFrameMs  from the last load (or the prepare that made it) to its first frame, as
                      a view received it (null if none came)
  viewToFirstFrameMs  from the creation of that view to that first frame
  rebuffers           stalls after the first frame, not a seek's or load's own buffering
  rebufferMs          the time the stalls took
  seeks               "seekTo" calls
  errors              each error event's errorCode (null where it has none)
  ended               whether the media ended
  playingMs           the time spent playing
  events              events sent to its views
  bytesToUi           bytes to the UI on its views' channels, replies included, and of the
                      replies to the sessions calls about it
  bytesFromUi         bytes of the UI's calls on them and of its sessions calls

Exit status: 0; 2 for a bad command line, a scenario that cannot be opened, or a bad step
("line N: <what is wrong>" on standard error, after the earlier steps' output); 1 when a wait
step saw no such event in time ("line N: no "TYPE" event on view V within MS ms"), or after
--play's source failed.
)";
}

namespace {

// What --summary and --timeline ask for, and the session account both are made from.
struct Reports {
  bool summary = false;
  std::optional<std::string> timelinePath;
  std::string snapshotDirectory;  // empty: no snapshots
  // Filled through its observer while the run goes on and read once the run has returned, so it
  // has to outlive the run.
  SessionSummary sessions;

  // Either report needs the session account. Snapshots do not count here, because the runner takes
  // them without it.
  bool wanted() const { return summary || timelinePath; }
};

// Runs the scenario, or plays the source, with the reports watching, then writes them, also after
// a bad step.
using Run = std::function<int(const std::vector<Transcript::Observer>& observers)>;
// Returns the run's own status unless the timeline cannot be written, which gives 2 whatever the
// run returned: a run that ended with 1 for a missed wait then ends with 2. The timeline file is
// emptied when it is opened, so an earlier picture at that path is lost even if the run stops at
// its first step.
int runWithReports(const Run& run, std::ostream& out, std::ostream& err,
                   const TranscriptOptions& options, Reports& reports) {
  std::ofstream timeline;
  if (reports.timelinePath) {
    // Opened first, so that a path that cannot be written fails before anything runs.
    timeline.open(*reports.timelinePath, std::ios::binary | std::ios::trunc);
    if (!timeline) {
      err << "vyn-host: cannot write " << *reports.timelinePath << ": " << std::strerror(errno)
          << '\n';
      return 2;
    }
  }
  std::vector<Transcript::Observer> observers;
  // The observer must be in the list before the run starts, since the account is built from items
  // as they pass.
  if (reports.wanted()) observers.push_back(reports.sessions.observer());
  const int status = run(observers);
  if (reports.summary) {
    // The run has returned by now, so these lines follow the last line of the transcript.
    for (const std::string& line : reports.sessions.lines(options.json)) out << line << '\n';
    out.flush();
  }
  if (reports.timelinePath) {
    timeline << timelineSvg(reports.sessions);
    // Closing writes out what is still buffered, so a full disk may show in the stream's state
    // only after this call. That is why the check comes below and not right after the write.
    timeline.close();
    if (!timeline) {
      err << "vyn-host: could not write " << *reports.timelinePath << '\n';
      return 2;
    }
  }
  return status;
}

// What the command line asks for.
struct CommandLine {
  bool help = false;
  TranscriptOptions options;
  Reports reports;
  // Unset means the built-in story, and "-" means standard input.
  std::optional<std::string> scenario;
  // Stays unset without --player, so that player() can tell a choice from the default: --play
  // alone gives the media player, --play with --player sim the simulated one.
  std::optional<PlayerKind> kind;
  std::optional<std::string> play;
  // Name and value pairs in the order given. A repeated name is kept here as a second pair.
  std::vector<std::pair<std::string, std::string>> headers;
  // Unset means the platform's default cache folder, not the absence of a cache; that is what
  // noCache says.
  std::optional<std::string> cacheDir;
  bool noCache = false;

  // The player the run gets: the media player for --play, the simulated one otherwise, unless
  // told.
  PlayerKind player() const { return kind.value_or(play ? PlayerKind::kMedia : PlayerKind::kSim); }
  // Where the media player's cache lives, as the command line says.
  MediaCacheSettings cache() const {
    // Settings without a folder stand for no cache. The runner is handed these settings for the
    // simulated player too, but opens a cache only for the media player.
    if (noCache) return {};
    if (!cacheDir) return MediaCache::atDefaultFolder();
    MediaCacheSettings settings;
    settings.folder = *cacheDir;
    return settings;
  }
};

// Says what is wrong with the command line, and the usage; returns false.
bool bad(std::ostream& err, const std::string& what) {
  err << "vyn-host: " << what << "\n\n" << usageText();
  return false;
}

// The flags, which take no value: the setting each turns on, or nullptr for another argument.
bool* flagOf(const std::string& arg, CommandLine& line) {
  // The pointer leads into `line`, and the caller sets true through it, so giving a flag twice is
  // the same as giving it once.
  if (arg == "--json") return &line.options.json;
  if (arg == "--player-log") return &line.options.playerLog;
  if (arg == "--wire") return &line.options.wire;
  if (arg == "--summary") return &line.reports.summary;
  if (arg == "--no-cache") return &line.noCache;
  return nullptr;
}

// The path is not tried here but when runWithReports opens it. A second --timeline replaces the
// first.
bool takeTimeline(const std::string& value, CommandLine& line, std::ostream&) {
  line.reports.timelinePath = value;
  return true;
}

// An empty directory means no snapshots. readCommandLine refuses empty values, so a value that
// arrives here cannot be mistaken for that.
bool takeSnapshots(const std::string& value, CommandLine& line, std::ostream&) {
  line.reports.snapshotDirectory = value;
  return true;
}

// The match is exact, so "Media" is refused. Storing kSim matters although it is the usual
// default, because it overrides the media player that --play would bring.
bool takePlayer(const std::string& value, CommandLine& line, std::ostream& err) {
  if (value != "sim" && value != "media") return bad(err, "--player is sim or media, not " + value);
  line.kind = value == "media" ? PlayerKind::kMedia : PlayerKind::kSim;
  return true;
}

// Whether a cache fits the chosen player is left to checkCombination, since --player or --play may
// still follow on the command line.
bool takeCacheDir(const std::string& value, CommandLine& line, std::ostream&) {
  line.cacheDir = value;
  return true;
}

// A second --play replaces the first, whereas a second scenario is an error.
bool takePlay(const std::string& value, CommandLine& line, std::ostream&) {
  line.play = value;
  return true;
}

// Splits at the first colon, so a value may hold colons itself: "X-Range: a:b" gives the name
// "X-Range" and the value "a:b". "X-Empty:" gives an empty value, while ":x" and "x" are refused
// for want of a name or a colon.
bool takeHeader(const std::string& value, CommandLine& line, std::ostream& err) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0)
    return bad(err, "--header needs NAME:VALUE, not " + value);
  // The value as given, but for the blanks that usually follow the colon.
  const size_t first = value.find_first_not_of(" \t", colon + 1);
  // Blanks at the end of the value stay, and so do blanks before the colon, which become part of
  // the name.
  line.headers.emplace_back(value.substr(0, colon),
                            first == std::string::npos ? "" : value.substr(first));
  return true;
}

// An option that takes the next argument as its value, which must be there and not be empty.
struct ValueOption {
  // The full spelling with its dashes, compared as a whole with the argument.
  std::string_view name;
  const char* needs;  // what the value is, for the error when it is missing
  // Takes the value; false, having said why on `err`, when it is bad.
  bool (*take)(const std::string& value, CommandLine& line, std::ostream& err);
};
// A new option with a value needs a row here and a function with the shared signature, which is
// why some of the functions above take an error stream they do not use.
constexpr ValueOption kValueOptions[] = {
    {"--timeline", "a file name", &takeTimeline},
    {"--snapshots", "a directory", &takeSnapshots},
    {"--player", "sim or media", &takePlayer},
    {"--cache-dir", "a directory", &takeCacheDir},
    {"--play", "a source (a path or a url)", &takePlay},
    {"--header", "NAME:VALUE", &takeHeader},
};

// The result points into the constant table, so it stays valid. The match is on the whole
// argument, so "--player=sim" finds no row and ends as an unknown option.
const ValueOption* valueOptionOf(const std::string& arg) {
  for (const ValueOption& option : kValueOptions) {
    if (option.name == arg) return &option;
  }
  return nullptr;
}

// The options that go only with others.
bool checkCombination(const CommandLine& line, std::ostream& err) {
  // These checks run once all arguments are read, so the order of the options does not matter.
  if (line.play && line.scenario)
    return bad(err, "--play takes no scenario (got " + *line.scenario + ")");
  if (line.play && !line.reports.snapshotDirectory.empty()) {
    return bad(err, "--snapshots is for scenarios, not --play");
  }
  if (!line.play && !line.headers.empty()) return bad(err, "--header goes with --play");
  if (line.cacheDir && line.noCache)
    return bad(err, "--cache-dir and --no-cache exclude each other");
  // Asks for the player the run will really get: "--cache-dir d --play x" passes because --play
  // brings the media player, while "--cache-dir d" alone is refused because the default is the
  // simulated one.
  if ((line.cacheDir || line.noCache) && line.player() != PlayerKind::kMedia) {
    return bad(err, std::string(line.cacheDir ? "--cache-dir" : "--no-cache") +
                        " goes with the media player (--player media, or --play)");
  }
  return true;
}

// Reads `args` into `line`, up to a --help; false, having said why on `err`, when they are bad.
bool readCommandLine(const std::vector<std::string>& args, CommandLine& line, std::ostream& err) {
  // Arguments are judged from left to right. "--bogus --help" is therefore an error, while "--help
  // --bogus" prints the help, as nothing after --help is looked at and the combination check is
  // skipped.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return true;
    }
    if (bool* flag = flagOf(arg, line)) {
      *flag = true;
    } else if (const ValueOption* option = valueOptionOf(arg)) {
      // The next argument is taken as the value even when it starts with a dash: "--timeline
      // --json" names a file "--json" and does not turn JSON on.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        return bad(err, arg + " needs " + option->needs);
      }
      // Moving the index here keeps the loop from reading the value again as an argument of its
      // own.
      if (!option->take(args[++i], line, err)) return false;
    } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
      // A lone "-" does not come this way: it has a single character and is kept as the scenario
      // that stands for standard input.
      return bad(err, "unknown option " + arg);
    } else if (line.scenario) {
      return bad(err, "one scenario at most (got " + *line.scenario + " and " + arg + ")");
    } else {
      line.scenario = arg;
    }
  }
  return checkCombination(line, err);
}

// Runs the scenario the command line names (`-`: from `in`; none: the built-in story).
int runScenarioOf(CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  // Shared by the three places a scenario can come from. It returns when the run is over, so the
  // local streams below live long enough.
  auto runFrom = [&](std::istream& scenarioIn) {
    return runWithReports(
        [&](const std::vector<Transcript::Observer>& observers) {
          return runScenario(scenarioIn, out, err, line.options, observers,
                             line.reports.snapshotDirectory, line.player(), line.cache());
        },
        out, err, line.options, line.reports);
  };
  if (!line.scenario) {
    // The stream needs a string of its own, hence the copy of the view.
    std::istringstream story{std::string(builtinStory())};
    return runFrom(story);
  }
  if (*line.scenario == "-") return runFrom(in);
  // The scenario is opened before runFrom opens the timeline, so a mistyped scenario name does not
  // empty an existing timeline file.
  std::ifstream file(*line.scenario);
  if (!file) {
    err << "vyn-host: cannot open " << *line.scenario << ": " << std::strerror(errno) << '\n';
    return 2;
  }
  return runFrom(file);
}

}  // namespace

// Besides 0 and 2 the status can be 1, when a wait step timed out or the source of --play failed.
// Help is answered before anything is opened or run.
int vynHostMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err) {
  CommandLine line;
  if (!readCommandLine(args, line, err)) return 2;
  if (line.help) {
    out << usageText();
    return 0;
  }
  if (!line.play) return runScenarioOf(line, in, out, err);
  // No scenario is read on this path: playSource makes its own steps from the source and the
  // headers.
  return runWithReports(
      [&](const std::vector<Transcript::Observer>& observers) {
        return playSource(*line.play, line.headers, out, line.options, observers, line.player(),
                          line.cache());
      },
      out, err, line.options, line.reports);
}

}  // namespace vyn
