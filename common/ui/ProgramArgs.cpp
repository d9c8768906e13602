#include "common/ui/ProgramArgs.h"

#include "common/sys/ElfVersion.h"
#include "common/sys/Process.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvui {

namespace {

// Latin-1 maps each byte to one character and back: the parser sees ASCII option names,
// and a GBK launch line or a folder name comes out as the bytes that went in.
QString FromBytes(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text)
{
    return text.toLatin1().toStdString();
}

bool IsOwnOption(const TCommandLine& forms, std::string_view name)
{
    for (const TValueOption& o : forms.valueOptions)
        if (o.name == name)
            return true;
    return false;
}

std::string NeedsValue(std::string_view name)
{
    return std::string(name) + (name == "--appdir" ? " needs a folder" : " needs a value");
}

// Qt 6's own options on Linux, as QCoreApplication, QGuiApplication, QApplication and the X11
// platform read them, each with one dash or two. value: the next word is its value; joined: its
// value may also follow "=" in the same word ("-style=fusion").
struct TQtOption {
    std::string_view name;
    bool value;
    bool joined;
};
constexpr TQtOption kQtOptions[] = {
    {"platform", true, false},       {"platformpluginpath", true, false}, {"platformtheme", true, false},
    {"plugin", true, false},         {"qwindowgeometry", true, false},    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},   {"geometry", true, false},           {"title", true, false},
    {"icon", true, false},           {"session", true, false},            {"style", true, true},
    {"stylesheet", true, true},      {"qmljsdebugger", true, true},       {"display", true, false},
    {"name", true, false},           {"visual", true, false},             {"reverse", false, false},
    {"testability", false, false},   {"widgetcount", false, false},       {"nograb", false, false},
    {"dograb", false, false},        {"qdevel", false, false},            {"qdebug", false, false},
};

// A window geometry may start with a sign ("-0-0": the bottom right corner).
bool ValueMayStartWithDash(std::string_view name)
{
    return name == "geometry" || name == "qwindowgeometry";
}

// Sets Qt's options and their values aside (into qt) and keeps the rest (into own), up to "--",
// after which nothing is Qt's. Why the line is refused, or empty.
std::string SplitQtOptions(const std::vector<std::string>& words, std::vector<std::string>& own,
                           std::vector<std::string>& qt)
{
    own.assign(words.begin(), words.begin() + (words.empty() ? 0 : 1));
    bool options = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--")
            options = false;
        std::string_view bare = word;
        if (!options || bare.size() < 2 || bare[0] != '-') {
            own.push_back(word);
            continue;
        }
        bare.remove_prefix(bare[1] == '-' ? 2 : 1);
        const TQtOption* found = nullptr;
        bool joinedValue = false;
        for (const TQtOption& o : kQtOptions) {
            if (bare == o.name) {
                found = &o;
            } else if (o.joined && bare.size() > o.name.size() && bare.substr(0, o.name.size()) == o.name &&
                       bare[o.name.size()] == '=') {
                found = &o;
                joinedValue = true;
            }
            if (found)
                break;
        }
        if (!found) {
            own.push_back(word);
            continue;
        }
        qt.push_back(word);
        if (joinedValue) {
            if (bare.size() == found->name.size() + 1)
                return std::string(word.substr(0, word.size() - 1)) + " needs a value";
            continue;
        }
        if (!found->value)
            continue;
        const bool hasValue = i + 1 < words.size() && !words[i + 1].empty() &&
                              (words[i + 1][0] != '-' || ValueMayStartWithDash(found->name));
        if (!hasValue)
            return word + " needs a value";
        qt.push_back(words[++i]);
    }
    return std::string();
}

// What the parser would take otherwise: a long option written with one dash ("-appdir" read as
// -a -p -p ...) and an option's value that is itself an option ("--appdir --help" taking
// "--help" as the folder). Only before "--": what follows it is never an option.
std::string CheckWords(const std::vector<std::string>& words, const TCommandLine& forms)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view arg = words[i];
        if (arg == "--")
            break;
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h")
            return "unknown option " + std::string(arg) + " (the options are written with two dashes)";
        const bool takesValue = (forms.appDir && arg == "--appdir") || IsOwnOption(forms, arg);
        if (!takesValue)
            continue;
        if (i + 1 >= words.size() || words[i + 1].empty() || words[i + 1][0] == '-')
            return NeedsValue(arg);
        ++i;
    }
    return std::string();
}

std::string CheckAppDir(const std::filesystem::path& dir)
{
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(st))
        return "the program folder " + dir.string() + " does not exist";
    if (!std::filesystem::is_directory(st))
        return "the program folder " + dir.string() + " is not a folder";
    return std::string();
}

void Write(std::FILE* to, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// The exit code for args, once its answer or refusal is written; nullopt when the program runs.
std::optional<int> Answer(const TProgramArgs& args, const TCommandLine& forms)
{
    if (!args.error.empty()) {
        Write(stderr, std::string(forms.program) + ": " + args.error + "\n");
        Write(stderr, std::string(forms.usage) + kUsageTail);
        return kBadCommandLine;
    }
    if (args.help) {
        Write(stdout, std::string(forms.usage) + kUsageTail);
        return 0;
    }
    if (args.version) {
        const std::string version =
            qvsys::ReadElfVersion(qvsys::CurrentExecutable()).value_or("(no version stamp)");
        Write(stdout, std::string(forms.program) + " " + version + "\n");
        return 0;
    }
    return std::nullopt;
}

} // namespace

TProgramArgs ParseProgramArgs(int argc, const char* const* argv, const TCommandLine& forms)
{
    TProgramArgs args;
    std::vector<std::string> line;
    for (int i = 0; i < argc && argv[i]; ++i)
        line.emplace_back(argv[i]);
    if (line.empty())
        line.emplace_back(forms.program);
    std::vector<std::string> own;
    args.error = SplitQtOptions(line, own, args.qtArgs);
    if (args.error.empty())
        args.error = CheckWords(own, forms);
    if (!args.error.empty())
        return args;

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption appDir(QStringLiteral("appdir"), QString(), QStringLiteral("FOLDER"));
    parser.addOption(help);
    parser.addOption(version);
    if (forms.appDir)
        parser.addOption(appDir);
    for (const TValueOption& o : forms.valueOptions)
        parser.addOption(QCommandLineOption(FromBytes(o.name.substr(2)), QString(), QStringLiteral("VALUE")));

    QStringList words;
    for (const std::string& word : own)
        words.append(FromBytes(word));
    if (!parser.parse(words)) {
        const QStringList unknown = parser.unknownOptionNames();
        args.error = unknown.isEmpty() ? ToBytes(parser.errorText()) : "unknown option --" + ToBytes(unknown.front());
        return args;
    }
    args.help = parser.isSet(help);
    args.version = parser.isSet(version);
    if (forms.appDir && parser.isSet(appDir)) {
        const std::string dir = ToBytes(parser.values(appDir).back());
        if (dir.empty()) {
            args.error = NeedsValue("--appdir");
            return args;
        }
        args.appDir = std::filesystem::absolute(dir);
    }
    for (const TValueOption& o : forms.valueOptions) {
        for (const QString& v : parser.values(FromBytes(o.name.substr(2)))) {
            const std::string value = ToBytes(v);
            if (value.empty())
                args.error = NeedsValue(o.name);
            else if (const std::string why = o.check ? o.check(value) : std::string(); !why.empty())
                args.error = std::string(o.name) + " " + why;
            if (!args.error.empty())
                return args;
            args.options.emplace_back(std::string(o.name), value);
        }
    }
    for (const QString& word : parser.positionalArguments())
        args.rest.push_back(ToBytes(word));
    if (!forms.launchLine && !args.rest.empty()) {
        args.error = "unexpected argument \"" + args.rest.front() + "\" (the program takes only options)";
        return args;
    }
    // Made up, a folder would start an empty install there: only one that is there counts.
    if (args.appDir)
        args.error = CheckAppDir(*args.appDir);
    return args;
}

std::optional<int> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms, TProgramArgs& args)
{
    args = ParseProgramArgs(argc, argv, forms);
    return Answer(args, forms);
}

const char* const kUsageTail =
    "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, -session ID, ...) go to Qt.\n"
    "Exit codes: 0 done or ended by the user, 1 could not start what it was started for (why on stderr), 2 command line refused.\n";

} // namespace qvui
