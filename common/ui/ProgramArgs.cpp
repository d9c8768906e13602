#include "common/ui/ProgramArgs.h"

#include "common/sys/ElfVersion.h"
#include "common/sys/Process.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <system_error>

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

// What the parser would take otherwise: a long option written with one dash ("-appdir" read as
// -a -p -p ...) and an option's value that is itself an option ("--appdir --help" taking
// "--help" as the folder). Only before "--": what follows it is never an option.
std::string CheckWords(int argc, const char* const* argv, const TCommandLine& forms)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h")
            return "unknown option " + std::string(arg) + " (the options are written with two dashes)";
        const bool takesValue = (forms.appDir && arg == "--appdir") || IsOwnOption(forms, arg);
        if (!takesValue)
            continue;
        if (i + 1 >= argc || !argv[i + 1] || argv[i + 1][0] == '-')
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

// Whether the line asks for the usage or the version (before "--", where options stand).
bool AsksForInfo(int argc, const char* const* argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h" || arg == "--version")
            return true;
    }
    return false;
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
        Write(stderr, forms.usage);
        return kBadCommandLine;
    }
    if (args.help) {
        Write(stdout, forms.usage);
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
    args.error = CheckWords(argc, argv, forms);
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
    for (int i = 0; i < argc && argv[i]; ++i)
        words.append(FromBytes(argv[i]));
    if (words.isEmpty())
        words.append(FromBytes(forms.program));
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

std::optional<int> AnswerBeforeQt(int argc, const char* const* argv, const TCommandLine& forms)
{
    // Any other line may hold Qt's options, which only QApplication knows: it is judged once
    // Qt has taken them. Asked for help or the version, no option of Qt's has a use.
    if (!AsksForInfo(argc, argv))
        return std::nullopt;
    return Answer(ParseProgramArgs(argc, argv, forms), forms);
}

std::optional<int> TakeProgramArgs(int argc, const char* const* argv, const TCommandLine& forms, TProgramArgs& args)
{
    args = ParseProgramArgs(argc, argv, forms);
    return Answer(args, forms);
}

} // namespace qvui
