/*
 * Turns URLs of the app's scheme into activate or deactivate requests, and sorts a launch's
 * arguments into URLs, Qt options and the rest. URLCommandRouter::handle calls
 * URLCommandParser::parse, which splits the text with splitURL, refuses parts the commands do not
 * use and picks the command. A URLCommandError thrown on that path becomes an error reply; a
 * parsed request goes on to the handler. For a launch, takeURLArguments removes the URLs in place,
 * and argumentsBesideToolkitOptions runs Qt's option passes in order over a list that shrinks,
 * with ToolkitPlatformEnvironment deciding whether the X11 pass happens.
 */
#include "Automation/URLCommands/URLCommand.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Text/TextForm.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::Automation {

using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::quotedTextForm;

// MARK: Messages

std::string URLCommandError::message() const {
    using CoreTypes::ErrorTextForm::Overloaded;
    // The lambdas cover the variant's cases without a catch-all, so a case added to
    // URLCommandErrorCases fails to compile until it gets a text here and in description().
    // std::visit needs one return type from all of them, hence the std::string around the plain
    // literals.
    return std::visit(
        Overloaded{
            [](const UnsupportedScheme& c) {
                return "unsupported scheme " + quotedTextForm(c.scheme.value_or("none"));
            },
            [](const UnknownCommand& c) { return "unknown command " + quotedTextForm(c.command); },
            [](const UnexpectedComponent& c) { return "unexpected " + c.name + " in the URL"; },
            [](const MissingParameter& c) {
                return "missing " + quotedTextForm(c.name) + " parameter";
            },
            [](const BlankParameter& c) { return quotedTextForm(c.name) + " parameter is empty"; },
            [](const UnexpectedParameter& c) {
                return "unexpected " + quotedTextForm(c.name) + " parameter";
            },
            [](const DuplicateParameter& c) {
                return quotedTextForm(c.name) + " given more than once";
            },
            [](const MalformedURL&) { return std::string("not a valid URL"); },
            [](const MissingCommand&) { return std::string("no command in the URL"); }},
        value());
}

std::string URLCommandError::description() const {
    using namespace CoreTypes::ErrorTextForm;
    return std::visit(
        Overloaded{[](const UnsupportedScheme& c) {
                       // An absent scheme is written as a bare nil, so it stays distinct from a
                       // scheme whose text is "nil", which is quoted.
                       return unlabelled("unsupportedScheme",
                                         c.scheme ? quotedTextForm(*c.scheme) : std::string("nil"));
                   },
                   [](const UnknownCommand& c) {
                       return unlabelled("unknownCommand", quotedTextForm(c.command));
                   },
                   [](const UnexpectedComponent& c) {
                       return labelled("unexpectedComponent", {{"name", quotedTextForm(c.name)}});
                   },
                   [](const MissingParameter& c) {
                       return labelled("missingParameter", {{"name", quotedTextForm(c.name)}});
                   },
                   [](const BlankParameter& c) {
                       return labelled("blankParameter", {{"name", quotedTextForm(c.name)}});
                   },
                   [](const UnexpectedParameter& c) {
                       return labelled("unexpectedParameter", {{"name", quotedTextForm(c.name)}});
                   },
                   [](const DuplicateParameter& c) {
                       return labelled("duplicateParameter", {{"name", quotedTextForm(c.name)}});
                   },
                   [](const MalformedURL&) { return std::string("malformedURL"); },
                   [](const MissingCommand&) { return std::string("missingCommand"); }},
        value());
}

// MARK: Components

namespace {

/// A URL split by the generic syntax of RFC 3986. Presence matters as much
/// as content: "norvane://x#" has an (empty) fragment.
struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    /// Percent-decoded; empty when there is an authority without a host,
    /// absent when there is no authority at all.
    std::optional<std::string> host;
    // Present but empty for "host:", which still counts as a port and is refused later.
    std::optional<std::string> port;
    /// The path's segments, percent-decoded, empty ones dropped.
    std::vector<std::string> pathPieces;
    /// Percent-decoded names and values; no value when the item has no "=".
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems;
    // Kept as written, like user and password: rejectUnusedComponents looks at presence alone, so
    // decoding them would serve nothing.
    std::optional<std::string> fragment;
};

bool isAlpha(char c) {
    // Compares ASCII ranges directly rather than through the C library, so the result does not
    // depend on the locale, and a byte above 0x7F, negative where char is signed, is simply false.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
bool isPChar(char c) {
    // Lets a lone "%" through; the two digits after it are checked once for the whole URL by
    // hasOnlyURLCharacters, which has to run before these per-part checks are relied on.
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '%';
}
/// What a query and a fragment may hold.
bool isQueryChar(char c) {
    return isPChar(c) || c == '/' || c == '?';
}

/// Every byte is one the generic syntax allows somewhere and every "%" is
/// followed by two hexadecimal digits.
bool hasOnlyURLCharacters(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // With "%4" at the end of the text, i + 2 equals the size, so the test fails before a
            // digit past the end is read.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!isPChar(c) && std::string_view("/?#[]").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool allOf(std::string_view s, bool (*allowed)(char)) {
    return std::all_of(s.begin(), s.end(), allowed);
}

// Expects a character isHex accepts. Setting bit 0x20 lowers a letter, so 'F' (0x46) becomes 'f'
// (0x66) and gives 5 + 10 = 15.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

/// Percent-decoded text; nothing when the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Reads two characters ahead without a bounds check, relying on hasOnlyURLCharacters
            // having accepted the whole URL. The parts are cut at delimiters, which are not
            // hexadecimal digits, so a cut cannot fall inside an escape. "%C3%A9" yields the bytes
            // 0xC3 0xA9, valid UTF-8; "%FF" alone does not, and the text is refused. A "+" stays a
            // plus sign.
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    if (!CoreTypes::Unicode::isValidUTF8(out)) {
        return std::nullopt;
    }
    return out;
}

// Cuts from the outside in: fragment, query, scheme, authority, then path. Text is decoded only
// after it has been cut, so an escaped delimiter stays content: "group=a%26b" is one item with the
// value "a&b", and "%2F" does not start a new path segment. Returns nothing as soon as one part
// breaks the syntax, which parse reports as malformedURL.
std::optional<URLParts> splitURL(std::string_view url) {
    if (!hasOnlyURLCharacters(url)) {
        return std::nullopt;
    }
    URLParts parts;
    std::string_view rest = url;

    // The fragment goes first because it may itself hold a "?": in "x#a?b" there is no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        // The cut was made at the first "#", so a second one lands in the fragment and is refused
        // here, as isQueryChar does not accept it.
        if (!allOf(fragment, isQueryChar)) {
            return std::nullopt;
        }
        parts.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        if (!allOf(*query, isQueryChar)) {
            return std::nullopt;
        }
        rest = rest.substr(0, question);
    }

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
    if (!rest.empty() && isAlpha(rest.front())) {
        const auto end = std::find_if_not(rest.begin(), rest.end(), [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        });
        if (end != rest.end() && *end == ':') {
            const auto length = static_cast<std::size_t>(end - rest.begin());
            parts.scheme = std::string(rest.substr(0, length));
            rest = rest.substr(length + 1);
        }
    }

    std::string_view path = rest;
    if (rest.starts_with("//")) {
        const std::string_view afterSlashes = rest.substr(2);
        const auto pathStart = afterSlashes.find('/');
        std::string_view authority = afterSlashes.substr(0, pathStart);
        path = pathStart == std::string_view::npos ? std::string_view{}
                                                   : afterSlashes.substr(pathStart);
        // Splits at the first "@"; a further one would end up in the host, whose character check
        // refuses it.
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            if (!allOf(userinfo, [](char c) { return isPChar(c) && c != '@'; })) {
                return std::nullopt;
            }
            const auto colon = userinfo.find(':');
            parts.user = std::string(userinfo.substr(0, colon));
            // "a:@host" gives an empty password that is present, unlike "a@host", where it is
            // absent.
            if (colon != std::string_view::npos) {
                parts.password = std::string(userinfo.substr(colon + 1));
            }
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view afterHost;
        // A bracketed host holds colons of its own, so the port may only be looked for after the
        // "]". In the other branch the first ":" ends the host, and "a:b:c" fails because "b:c" is
        // not a port.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            if (!allOf(host.substr(1, host.size() - 2),
                       [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            afterHost = authority.substr(close + 1);
            if (!afterHost.empty() && afterHost.front() != ':') {
                return std::nullopt;
            }
        } else {
            const auto colon = authority.find(':');
            host = authority.substr(0, colon);
            afterHost =
                colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
            if (!allOf(host, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; })) {
                return std::nullopt;
            }
        }
        if (!afterHost.empty()) {
            const std::string_view port = afterHost.substr(1);
            // An empty port passes, since a check over no characters is true; "activate:"
            // therefore gets as far as rejectUnusedComponents and is reported as an unexpected
            // port rather than as malformed.
            if (!allOf(port, isDigit)) {
                return std::nullopt;
            }
            parts.port = std::string(port);
        }
        auto decodedHost = percentDecoded(host);
        if (!decodedHost) {
            return std::nullopt;
        }
        parts.host = std::move(*decodedHost);
    } else if (!parts.scheme) {
        // Without a scheme the first segment must not look like one.
        const std::string_view first = path.substr(0, path.find('/'));
        // Decides which error a scheme-less text gets: "1x:y" is malformed, while "x/y:z" splits
        // and is then reported by parse as having no scheme.
        if (first.find(':') != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // Square brackets pass the check over the whole URL, as a host may need them; here they are
    // refused in a path.
    if (!allOf(path, [](char c) { return isPChar(c) || c == '/'; })) {
        return std::nullopt;
    }

    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, slash - start);
        // Dropping empty pieces makes "activate", "/activate" and "activate/" the same single
        // segment. For "/activate" (9 characters) the first round finds an empty piece, the second
        // "activate", and start = 10 ends the loop.
        if (!piece.empty()) {
            auto decoded = percentDecoded(piece);
            if (!decoded) {
                return std::nullopt;
            }
            parts.pathPieces.push_back(std::move(*decoded));
        }
        start = slash + 1;
    }

    if (query && !query->empty()) {
        std::size_t begin = 0;
        // The "<=" keeps an empty item after a trailing "&". For "group=x&" (8 characters) amp is
        // 7, begin becomes 8 and one more round adds an item with an empty name, which value()
        // then refuses as unexpected.
        while (begin <= query->size()) {
            const auto amp = std::min(query->find('&', begin), query->size());
            const std::string_view item = query->substr(begin, amp - begin);
            // The first "=" separates, so "group=a=b" has the value "a=b". An item without one
            // takes the whole text as its name and leaves the value absent.
            const auto equals = item.find('=');
            auto name = percentDecoded(item.substr(0, equals));
            std::optional<std::string> value;
            if (equals != std::string_view::npos) {
                value = percentDecoded(item.substr(equals + 1));
                if (!value) {
                    return std::nullopt;
                }
            }
            if (!name) {
                return std::nullopt;
            }
            parts.queryItems.emplace_back(std::move(*name), std::move(value));
            begin = amp + 1;
        }
    }
    return parts;
}

// Changes ASCII letters only and keeps the length, so other bytes pass through. Callers compare
// the result with lower-case text.
std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// Reports the first component present in the table's order: "a:b@activate" names the user, not the
// password. Host, path and query are left out because command() and the parameter checks judge
// them.
void rejectUnusedComponents(const URLParts& parts) {
    const std::pair<const std::optional<std::string>*, const char*> unused[] = {
        {&parts.user, "user"},
        {&parts.password, "password"},
        {&parts.port, "port"},
        {&parts.fragment, "fragment"},
    };
    for (const auto& [component, name] : unused) {
        if (component->has_value()) {
            throw URLCommandError::unexpectedComponent(name);
        }
    }
}

URLCommandParser::Command command(const URLParts& parts) {
    std::string text;
    if (parts.host && !parts.host->empty()) {
        if (!parts.pathPieces.empty()) {
            throw URLCommandError::unexpectedComponent("path");
        }
        text = *parts.host;
    } else {
        if (parts.pathPieces.empty()) {
            throw URLCommandError::missingCommand();
        }
        if (parts.pathPieces.size() > 1) {
            throw URLCommandError::unexpectedComponent("path");
        }
        text = parts.pathPieces.front();
    }
    // Case is ignored for the match, while the error below carries the text as it was written.
    const std::string lower = CoreTypes::Unicode::lowercased(text);
    if (lower == "activate") {
        return URLCommandParser::Command::activate;
    }
    if (lower == "deactivate") {
        return URLCommandParser::Command::deactivate;
    }
    throw URLCommandError::unknownCommand(text);
}

// Returns the value of the one parameter a command takes. Names are checked before the count, so a
// foreign parameter is reported even where `name` is also repeated. With the name "group": "group"
// without "=" is missing, "group=" is blank, and "group=a&group=b" is a duplicate.
std::string value(std::string_view name, const URLParts& parts) {
    const auto& items = parts.queryItems;
    for (const auto& item : items) {
        if (item.first != name) {
            throw URLCommandError::unexpectedParameter(item.first);
        }
    }
    if (items.size() > 1) {
        throw URLCommandError::duplicateParameter(std::string(name));
    }
    if (items.empty() || !items.front().second) {
        throw URLCommandError::missingParameter(std::string(name));
    }
    const std::string& text = *items.front().second;
    // Trimming serves the blank test alone; the value is returned with its surrounding spaces.
    if (CoreTypes::Unicode::trimmingWhitespace(text).empty()) {
        throw URLCommandError::blankParameter(std::string(name));
    }
    return text;
}

}  // namespace

// MARK: Parser

CLIRequest URLCommandParser::parse(std::string_view url) {
    // From the general to the particular: syntax, scheme, unused components, command, then
    // parameters. A URL with several mistakes is reported for the first of these, and a foreign
    // scheme is refused before its command is looked at.
    const auto parts = splitURL(url);
    if (!parts) {
        throw URLCommandError::malformedURL();
    }
    if (!parts->scheme) {
        throw URLCommandError::unsupportedScheme(std::nullopt);
    }
    if (asciiLowercased(*parts->scheme) != CoreTypes::AppIdentity::urlScheme) {
        throw URLCommandError::unsupportedScheme(*parts->scheme);
    }
    rejectUnusedComponents(*parts);
    switch (command(*parts)) {
        case Command::deactivate:
            // This command takes no parameter, so the first item is reported by name, even one
            // without a value.
            if (!parts->queryItems.empty()) {
                throw URLCommandError::unexpectedParameter(parts->queryItems.front().first);
            }
            return CLIRequest::deactivate();
        case Command::activate:
            return CLIRequest::activate(value("group", *parts));
    }
    // Both enumerators return or throw above; this keeps control from running off the end for a
    // value outside the enumeration.
    throw URLCommandError::malformedURL();
}

std::vector<std::string> takeURLArguments(int& argc, char** argv) {
    const std::string prefix = std::string(CoreTypes::AppIdentity::urlScheme) + ":";
    std::vector<std::string> urls;
    // Starts past the program name, or at 0 for an empty vector. `kept` is the next slot to fill
    // and cannot overtake i, so moving pointers down does not overwrite an argument still to be
    // read.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // An argument shorter than the prefix gives a shorter slice and does not match. The
        // lowered slice serves the comparison; the URL is returned as written.
        if (asciiLowercased(argument.substr(0, prefix.size())) == prefix) {
            urls.emplace_back(argument);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Restores the null pointer that ends an argument vector. The array needs a slot at
    // argv[argc], as the one passed to main has.
    argv[argc] = nullptr;
    return urls;
}

namespace {

/// One of Qt's own command-line options.
struct ToolkitOption {
    std::string_view name;
    enum class Value {
        none,
        /// The next argument, when there is one; the option goes either way.
        next,
        /// The next argument; as the last argument the option is not Qt's.
        required,
    } value;
    /// Also taken as "-name=value".
    bool joined = false;
    /// Taken only where the platform named by this point of the arguments
    /// starts with "xcb", in that case.
    bool onlyWhereXcbNamedSoFar = false;
};

using Value = ToolkitOption::Value;

// Qt reads its options in passes, each over what the passes before it left,
// so an option whose value an earlier pass took as an option of its own
// takes the next argument left, or none ("-style -platform offscreen").
// In Qt's order: QGuiApplication's, as it picks the platform; the X11
// platform's own, as it loads; QCoreApplication's; QGuiApplication's
// others; QApplication's.
constexpr ToolkitOption kPlatformOptions[] = {
    {"platformpluginpath", Value::next},    {"platform", Value::next},
    {"platformtheme", Value::next},         {"qwindowgeometry", Value::next},
    {"qwindowtitle", Value::next},          {"qwindowicon", Value::next},
    {"geometry", Value::next, false, true}, {"title", Value::next, false, true},
    {"icon", Value::next, false, true},
};
// Taken only after triesX11 says yes; otherwise "-display :1" stays among the arguments returned.
constexpr ToolkitOption kX11Options[] = {
    {"display", Value::required}, {"name", Value::required}, {"visual", Value::required},
    {"nograb", Value::none},      {"dograb", Value::none},
};
constexpr ToolkitOption kCoreOptions[] = {
    {"qmljsdebugger", Value::required, true},
};
// "stylesheet=a" begins with "style" too, but takeOptions wants "=" right after the name and finds
// "s", so it is left for the widgets pass.
constexpr ToolkitOption kGuiOptions[] = {
    {"plugin", Value::next},      {"reverse", Value::none},         {"session", Value::required},
    {"testability", Value::none}, {"style", Value::required, true},
};
constexpr ToolkitOption kWidgetsOptions[] = {
    {"stylesheet", Value::required, true},
    {"widgetcount", Value::none},
    {"qdevel", Value::none},
    {"qdebug", Value::none},
};

/// Debian builds Qt with this default platform.
constexpr std::string_view kBuildDefaultPlatform = "xcb";
// A list rather than one name, so whether the X11 options count depends on whether the Wayland
// plugin loads.
constexpr std::string_view kWaylandSessionPlatform = "wayland;xcb";

/// What the arguments read so far name, starting from the environment's.
struct PlatformSoFar {
    std::string name;
    std::string pluginPath;
};

/// The option's name without its one or two leading dashes; empty for an
/// argument that is no option.
std::string_view optionName(std::string_view argument) {
    // A lone "-" yields an empty name here and "--" does so below, so both count as ordinary
    // arguments.
    if (argument.size() < 2 || argument[0] != '-') {
        return {};
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

/// Takes one pass's options, with their values, out of `arguments`; a
/// "-platform" or "-platformpluginpath" taken changes `platform`.
void takeOptions(std::span<const ToolkitOption> options, std::vector<std::string_view>& arguments,
                 PlatformSoFar& platform) {
    std::vector<std::string_view> left;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = optionName(arguments[i]);
        const auto known =
            std::find_if(options.begin(), options.end(), [&](const ToolkitOption& o) {
                // Looks at the name as it stands at this argument, so order matters: starting from
                // "wayland;xcb", "-platform xcb -geometry 9x9" loses both options, while
                // "-geometry 9x9 -platform xcb" keeps "-geometry" and "9x9".
                return (!o.onlyWhereXcbNamedSoFar || platform.name.starts_with("xcb")) &&
                       (option == o.name ||
                        (o.joined && option.starts_with(o.name) && option.size() > o.name.size() &&
                         option[o.name.size()] == '='));
            });
        const bool hasNext = i + 1 < arguments.size();
        // Kept for a later pass or the final result: an unknown argument, or an option that must
        // have a value and stands last. One marked Value::next is taken even when it stands last.
        if (known == options.end() ||
            (option == known->name && known->value == Value::required && !hasNext)) {
            left.push_back(arguments[i]);
            continue;
        }
        // Steps over the value without looking at it, even if it begins with a dash. The
        // "-name=value" form does not equal the name, so it takes no further argument. When
        // "-platform" is repeated, the last value wins.
        if (option == known->name && known->value != Value::none && hasNext) {
            ++i;
            if (option == "platform") {
                platform.name = arguments[i];
            } else if (option == "platformpluginpath") {
                platform.pluginPath = arguments[i];
            }
        }
    }
    arguments = std::move(left);
}

/// True where Qt, trying the named platforms in turn, reaches an xcb one:
/// the X11 plugin reads its options from the arguments as soon as it is
/// tried, even where it then finds no display.
bool triesX11(const PlatformSoFar& platform, const ToolkitPlatformEnvironment& environment) {
    std::string_view rest = platform.name;
    while (!rest.empty()) {
        const auto semicolon = std::min(rest.find(';'), rest.size());
        const std::string_view entry = rest.substr(0, semicolon);
        // Removes the entry and its semicolon; the last entry has none, so the count is capped at
        // what is left.
        rest.remove_prefix(std::min(semicolon + 1, rest.size()));
        if (entry.empty()) {
            continue;
        }
        // Cuts off the plugin's own options: "xcb:nodpi" gives the key "xcb".
        const std::string key = asciiLowercased(entry.substr(0, entry.find(':')));
        if (key == "xcb") {
            return true;
        }
        // An earlier plugin that loads ends the search, so "wayland;xcb" gives true only when the
        // Wayland one does not load.
        if (environment.pluginLoads(key, platform.pluginPath)) {
            return false;
        }
    }
    return false;
}

/// Where the Wayland client library would connect: a descriptor already
/// connected, or the path of a socket.
using WaylandConnection = std::variant<std::monostate, int, std::string>;

/// Nothing where the library would not even try.
WaylandConnection waylandConnection() {
    if (const char* socket = std::getenv("WAYLAND_SOCKET")) {
        const std::string_view text(socket);
        int descriptor = -1;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), descriptor);
        // The whole text must be a number: "7x" and an empty value give no connection.
        // WAYLAND_SOCKET, once set, decides alone, without falling back to the display name.
        if (error != std::errc{} || end != text.data() + text.size()) {
            return {};
        }
        return descriptor;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string name = display != nullptr ? display : "wayland-0";
    if (name.starts_with('/')) {
        return name;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        return {};
    }
    return std::string(runtime) + "/" + name;
}

/// Asked without waiting: a compositor that is there but does not accept
/// (its queue full) answers, where a blocking connect would wait on it for
/// good; only a refused or missing socket does not.
bool compositorAnswers(const WaylandConnection& connection) {
    if (const auto* descriptor = std::get_if<int>(&connection)) {
        // The descriptor is only inspected, not connected to or closed, so it remains usable for
        // the client library.
        struct stat status {};
        return ::fstat(*descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
    }
    const auto* path = std::get_if<std::string>(&connection);
    sockaddr_un address{};
    // Covers the case of no connection as well. A path as long as sun_path is refused, because the
    // zeroed address must keep a terminating null after the copy.
    if (path == nullptr || path->size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::copy(path->begin(), path->end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // errno is read before close(), which could overwrite it. EAGAIN is what a non-blocking
    // connect to a local socket gives when the queue is full.
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
        errno == EINPROGRESS || errno == EAGAIN;
    ::close(fd);
    return answers;
}

}  // namespace

ToolkitPlatformEnvironment ToolkitPlatformEnvironment::ofThisProcess(PluginLoads installed) {
    ToolkitPlatformEnvironment environment;
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        environment.platform = platform;
    }
    const char* session = std::getenv("XDG_SESSION_TYPE");
    environment.waylandSession = std::getenv("WAYLAND_DISPLAY") != nullptr ||
                                 (session != nullptr && std::string_view(session) == "wayland");
    if (const char* path = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH")) {
        environment.pluginPath = path;
    }
    // `wayland` is worked out once, as the lambda is created, while compositorAnswers runs when
    // the lambda is called. `installed` is asked first, so a missing plugin costs no connection
    // attempt.
    environment.pluginLoads = [installed = std::move(installed), wayland = waylandConnection()](
                                  std::string_view key, const std::string& pluginPath) {
        // A Wayland plugin that reaches no compositor fails to load, and Qt
        // goes on to the next entry.
        return installed(key, pluginPath) &&
               (!key.starts_with("wayland") || compositorAnswers(wayland));
    };
    return environment;
}

std::vector<std::string> argumentsBesideToolkitOptions(
    int argc, char** argv, const ToolkitPlatformEnvironment& environment) {
    // Views into argv, so its strings must stay unchanged until the return, which copies what is
    // left.
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    // Most launches: nothing for Qt to take, so no platform to choose, which
    // would read the plugins' metadata and ask a compositor.
    if (std::none_of(arguments.begin(), arguments.end(),
                     [](std::string_view argument) { return !optionName(argument).empty(); })) {
        return {arguments.begin(), arguments.end()};
    }
    PlatformSoFar platform{environment.platform, environment.pluginPath};
    // Filled in before the first pass because the options tied to xcb look at this name: without a
    // setting, "-geometry 9x9" is taken in an X11 session, where the name is "xcb", but not in a
    // Wayland one, where it starts with "wayland".
    if (platform.name.empty()) {
        platform.name =
            environment.waylandSession ? kWaylandSessionPlatform : kBuildDefaultPlatform;
    }
    // Must run first, as it settles what triesX11 reads. It also brings separated values together:
    // "-display -platform xcb :1" becomes "-display :1", which the X11 pass then takes whole.
    takeOptions(kPlatformOptions, arguments, platform);
    // The first pass has named the platform and the plugin folder Qt loads from.
    if (triesX11(platform, environment)) {
        takeOptions(kX11Options, arguments, platform);
    }
    takeOptions(kCoreOptions, arguments, platform);
    // For "-style -platform offscreen" the first pass leaves "-style" standing last, without the
    // value it requires, so it is returned as an ordinary argument.
    takeOptions(kGuiOptions, arguments, platform);
    takeOptions(kWidgetsOptions, arguments, platform);
    return {arguments.begin(), arguments.end()};
}

// MARK: Router

CLIReply URLCommandRouter::handle(std::string_view url) const {
    CLIRequest request;
    try {
        // Parsing has a try block of its own so that its message reaches the sender; a rejected
        // URL does not get as far as the handler.
        request = URLCommandParser::parse(url);
    } catch (const URLCommandError& e) {
        const std::string message = e.message();
        // The URL itself stays out of the log: it is outside input.
        CoreTypes::Log::automation().error("rejected URL: %{public}s", message.c_str());
        return CLIReply::error(message);
    }
    try {
        // The handler is used without a null check, so the router must be built with one.
        CLIReply reply = handler_->handle(request);
        // Nobody reads a URL's reply, so its outcome would go unseen.
        if (const auto* failure = reply.as<CLIReply::Error>()) {
            CoreTypes::Log::automation().error("URL command failed: %{public}s",
                                               failure->text.c_str());
        } else if (const auto* done = reply.as<CLIReply::Ok>()) {
            CoreTypes::Log::automation().info("URL command: %{public}s", done->text.c_str());
        }
        return reply;
    } catch (const std::exception& e) {
        CoreTypes::Log::automation().error("CLI handler failed: %{public}s", e.what());
        // The exception's text goes to the log; the sender gets this fixed sentence instead.
        return CLIReply::error("the app did not answer");
    }
}

}  // namespace norvane::Automation
