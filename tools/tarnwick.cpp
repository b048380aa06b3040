// The command line, --help, and the one table that turns the library's
// results into exit codes (the result itself) and messages.

#include <charconv>

#include "recording_format.h"
#include "tarnwick.h"
#include "tool.h"

namespace tarnwick::tool {
namespace {

// One row per failing library result; Report returns the result itself as the exit code, and
// `names_output` chooses whether '%' becomes OUT or IN.
struct Outcome {
  std::int32_t result;
  bool names_output;
  const char* command;
  const char* message;  // '%' stands for the file it names
  const char* summary;  // for --help
};
// Report matches a row on both the result and whether its command is "record", so one result value
// can carry different messages for reverse and record. Help lists each row under its result value,
// and only values 0 to 127 appear there.
constexpr Outcome kOutcomes[] = {
    {TARNWICK_REVERSE_INPUT_FAILED, false, "reverse",
     "cannot read '%' (missing, unreadable, not seekable, or an unsupported frame size)", "IN could not be read"},
    {TARNWICK_REVERSE_OUTPUT_FAILED, true, "reverse",
     "cannot write '%' (cannot be created or written, or it is the input file)", "OUT could not be written"},
    {TARNWICK_REVERSE_NOT_WAVE, false, "reverse", "'%' is not a WAVE file (too short, or bytes 8..11 are not \"WAVE\")",
     "IN is not a WAVE file"},
    {TARNWICK_RECORD_DEVICE_FAILED, true, "record", "no capture device could be opened (or '%' could not be created)",
     "no capture device, or OUT not created"},
    {TARNWICK_RECORD_QUEUE_FAILED, true, "record", "the capture device refused the buffer",
     "the device refused the buffer"},
    {TARNWICK_RECORD_START_FAILED, true, "record", "the capture device would not start", "the device would not start"},
};

// The tool's own exit codes; the library's failures follow from kOutcomes.
struct ExitCode {
  int code;
  const char* meaning;
};
// Help walks these in the same 0 to 127 sweep as kOutcomes; when a tool code and a library result
// share a number, the two meanings share one line.
constexpr ExitCode kToolCodes[] = {{kExitOk, "done"},
                                   {kExitUsage, "bad arguments"},
                                   {kExitUnknown, "the library returned a result this version does not know"},
                                   {kExitOsError, "the system refused what the tool itself needs"}};
// Used when show gets no --width; the 8 to 1000 range in RunTool applies only to a given value.
constexpr long kDefaultWidth = 64;

// The commands, as both the parser and --help read them.
struct Command {
  const char* name;
  const char* operands;       // as --help shows them
  // RunTool requires exactly one more positional than this, because the command name itself is
  // counted.
  std::size_t operand_count;  // how many the command takes
  // IsOption accepts any command's option while parsing, and RunTool rejects it afterwards if the
  // chosen command takes a different one or none.
  const char* option;         // the one option it takes, with a number; nullptr: none
  std::string (*describe)();  // --help's lines under the usage line
};

// The header size comes from kWavHeaderBytes, so the help text follows the constant.
std::string DescribeReverse() {
  const std::string header = std::to_string(kWavHeaderBytes);
  return "      writes OUT: IN's " + header +
         "-byte header unchanged, then its sample frames in reverse\n"
         "      order; warns when IN's samples do not start at byte " +
         header + "\n";
}
std::string DescribeShow() {
  return "      draws the peak envelope of FILE's samples as text, N columns wide (" + std::to_string(kDefaultWidth) +
         ")\n";
}
std::string DescribeRecord() {
  return "      records the default audio input into OUT (" + std::to_string(kRecordingRate) + " Hz, " +
         std::to_string(kRecordingBits) +
         "-bit, mono WAV) until N\n"
         "      seconds are recorded, or Enter, Ctrl-C or SIGTERM comes; the file is always\n"
         "      finished\n";
}

// --help lists the commands in this order, and FindCommand searches them by exact name.
constexpr Command kCommands[] = {
    {"reverse", "IN OUT", 2, nullptr, DescribeReverse},
    {"show", "FILE", 1, "--width", DescribeShow},
    {"record", "OUT", 1, "--seconds", DescribeRecord},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// The parser cannot yet know the command, since options may come before it; "tarnwick --width 10
// show F" therefore parses.
bool IsOption(const std::string& name) {
  for (const Command& command : kCommands) {
    if (command.option != nullptr && name == command.option) return true;
  }
  return false;
}

std::string Usage(const Command& command) {
  std::string usage = std::string("tarnwick ") + command.name + " " + command.operands;
  if (command.option != nullptr) usage.append(" [").append(command.option).append(" N]");
  return usage;
}

std::string Help() {
  std::string text = "usage:\n";
  for (const Command& command : kCommands)
    text.append("  ").append(Usage(command)).append("\n").append(command.describe());
  text.append("  tarnwick --help | --version\nexit codes:\n");
  // Sweeping the codes in ascending order lists the exit codes sorted; codes with no tool or
  // library meaning print nothing.
  for (int code = 0; code < 128; ++code) {
    std::string line;
    // If several tool codes matched, the last one would win; library summaries are then appended
    // after "; ".
    for (const ExitCode& c : kToolCodes) line = c.code == code ? c.meaning : line;
    for (const Outcome& o : kOutcomes) {
      if (o.result == code) line.append(line.empty() ? "" : "; ").append(o.command).append(": ").append(o.summary);
    }
    const std::string number = std::to_string(code);
    // Pads the number to four columns, so "3" is followed by three spaces and "120" by one.
    if (!line.empty()) text.append("  ").append(number).append(4 - number.size(), ' ').append(line).append("\n");
  }
  return text;
}

int UsageError(const std::string& message) {
  PrintError(message + " (see tarnwick --help)");
  return kExitUsage;
}

}  // namespace

// Builds the whole line first so that it goes to stderr in a single fwrite.
void PrintError(std::string_view message) {
  const std::string line = "tarnwick: " + std::string(message) + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

void PrintText(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

// std::to_chars ignores the locale, so the decimal point is always '.'; Fixed(3.14159, 1) gives
// "3.1". A value too long for 64 characters gives "?".
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto [end, failure] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return failure == std::errc() ? std::string(text, end) : std::string("?");
}

// Writes '\r', `width` spaces and '\r', which blanks a status line drawn with '\r' and leaves the
// cursor at its start. A width of 0 writes nothing, so output that never drew a line gets no stray
// carriage returns.
void ClearLine(std::size_t width) {
  if (width == 0) return;
  std::string blank(width + 2, ' ');
  blank.front() = blank.back() = '\r';
  PrintText(blank);
  (void)std::fflush(stdout);
}

// `recording` selects between the record rows and the reverse rows. Only the first '%' is
// replaced. A result found in no row exits with kExitUnknown rather than passing the raw value
// through.
int Report(std::int32_t result, bool recording, const std::string& in, const std::string& out) {
  if (result == TARNWICK_DONE) return kExitOk;
  for (const Outcome& o : kOutcomes) {
    if (o.result != result || (std::string_view(o.command) == "record") != recording) continue;
    std::string message = o.message;
    if (const auto at = message.find('%'); at != std::string::npos) message.replace(at, 1, o.names_output ? out : in);
    PrintError(message);
    return result;
  }
  PrintError("the library returned " + std::to_string(result) + ", which this version does not know");
  return kExitUnknown;
}

bool UsablePath(const Arg& arg) {
  if (arg.is_utf8) return true;
  std::string shown = arg.text;  // what is not printable ASCII shows as '?'
  // Any byte outside 0x20 to 0x7E, including bytes of invalid UTF-8 whichever sign char has,
  // prints as '?'.
  for (char& c : shown) c = c >= 0x20 && c < 0x7F ? c : '?';
  PrintError("the path '" + shown + "' is not valid UTF-8; paths are taken as UTF-8");
  return false;
}

int RunTool(const std::vector<Arg>& args) {
  std::vector<const Arg*> positionals;
  std::string option;
  std::string value;
  bool help = false;
  bool version = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& text = args[i].text;
    // For "--width=80" the name is "--width"; without '=' the name is the whole argument.
    const std::string name = text.substr(0, text.find('='));
    // A lone "-" and any argument after "--" count as operands.
    if (options_ended || text.size() < 2 || text[0] != '-') {
      positionals.push_back(&args[i]);
    } else if (text == "--") {
      options_ended = true;
    } else if (text == "--help" || text == "-h" || text == "--version") {
      (text == "--version" ? version : help) = true;
    } else if (IsOption(name)) {
      option = name;
      // "--width=80" takes the text after '=', and "--width 80" consumes the next argument. A
      // repeated option overwrites the earlier value, and "--width=" leaves an empty value that
      // count rejects.
      if (name.size() < text.size()) {
        value = text.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i].text;
      } else {
        return UsageError("option " + name + " needs a value");
      }
    } else {
      return UsageError("unknown option " + text);
    }
  }
  // Checked before any command, so "tarnwick show --help" prints the help; --version wins if both
  // are given.
  if (version || help) {
    PrintText(version ? "tarnwick " TARNWICK_VERSION "\n" : Help());
    return kExitOk;
  }
  if (positionals.empty()) return UsageError("no command given");
  const std::string& name = positionals.front()->text;
  const Command* command = FindCommand(name);
  if (command == nullptr) return UsageError("unknown command '" + name + "'");
  if (!option.empty() && (command->option == nullptr || option != command->option)) {
    return UsageError(name + " does not take " + option);
  }
  if (positionals.size() != 1 + command->operand_count) return UsageError("usage: " + Usage(*command));
  // A whole decimal number within [low, high], nothing else.
  const auto count = [&](long low, long high) -> std::optional<long> {
    long n = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || n < low || n > high) return {};
    return n;
  };
  if (name == "reverse") return Reverse(*positionals[1], *positionals[2]);
  if (name == "show") {
    const auto width = option.empty() ? std::optional<long>(kDefaultWidth) : count(8, 1000);
    return width ? Show(*positionals[1], *width) : UsageError("--width takes a number from 8 to 1000");
  }
  // With no --seconds the value is empty, so count gives nothing and the recording runs without a
  // limit; a given --seconds must parse.
  const auto seconds = count(1, kMaxBlocks);
  if (!option.empty() && !seconds)
    return UsageError("--seconds takes a number from 1 to " + std::to_string(kMaxBlocks));
  return Record(*positionals[1], seconds);
}

}  // namespace tarnwick::tool
