/*
 * Sorts the command line into a request before any Qt object exists, by walking the arguments once
 * from left to right. Help and version end the walk at once, and so does the first argument that
 * fits no rule, with its problem text. Qt's options are only recognised here, against the name
 * tables; their values are neither checked nor kept, since QApplication reads the same argv again
 * later. A walk that reaches the end leaves the default request, Run.
 */
#include "Arguments.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nakazy {

namespace {

// Qt's own options (QGuiApplication, QApplication, the xcb platform) that take a value in the
// next argument; Qt takes "--name" as "-name".
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {"platform",
                                                                  "platformpluginpath",
                                                                  "platformtheme",
                                                                  "plugin",
                                                                  "qwindowgeometry",
                                                                  "qwindowicon",
                                                                  "qwindowtitle",
                                                                  "session",
                                                                  "display",
                                                                  "geometry",
                                                                  "name",
                                                                  "title",
                                                                  "icon",
                                                                  "style",
                                                                  "stylesheet"};
// ... that stand alone, or carry their value after "=".
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "sync",
                                                      "nograb",  "dograb",      "testability"};
// The "=" is part of each prefix, so "-style=fusion" matches "style=", while "-stylefoo" matches
// nothing and is refused.
constexpr std::array<std::string_view, 5> kQtOptionsWithEquals = {
    "style=", "stylesheet=", "qmljsdebugger=", "dialogs=", "fontengine="};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
bool startsWithOneOf(std::string_view name, const std::array<std::string_view, N>& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

DesktopArguments usageError(std::string problem)
{
    return {DesktopArguments::Request::UsageError, std::move(problem)};
}

} // namespace

DesktopArguments readDesktopArguments(int argc, char** argv)
{
    DesktopArguments read;
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            // Counts the whole command line, so "nakazy --help -reverse" (argc 3) is refused. In
            // "nakazy -title --help" this test is not reached: --help was skipped as the title's
            // value.
            if (argc != 2)
                return usageError("Параметр " + std::string(argument) + " стоїть лише сам.");
            read.request = argument == "--version" ? DesktopArguments::Request::Version
                                                   : DesktopArguments::Request::Help;
            return read;
        }
        // Drops one dash of two, so "--style" and "-style" both end as "style" below. The messages
        // quote the untouched argument, as the user typed it.
        std::string_view name = argument;
        if (name.starts_with("--"))
            name.remove_prefix(1);
        // Refuses a plain word, an empty argument, and a bare "-" or "--", which is down to a
        // single dash by now.
        if (!name.starts_with('-') || name.size() == 1)
            return usageError("Зайвий аргумент «" + std::string(argument) + "».");
        name.remove_prefix(1);
        if (isOneOf(name, kQtOptionsWithValue)) {
            // Steps over the value, so it is never taken for an option, even when it starts with a
            // dash. With "nakazy -style" k goes from 1 to 2, which equals argc: the value is
            // missing.
            if (++k == argc)
                return usageError("Після " + std::string(argument) + " очікується значення.");
        } else if (!isOneOf(name, kQtFlags) && !startsWithOneOf(name, kQtOptionsWithEquals)) {
            // Refused here, before QApplication is made, so an unknown option is reported without
            // a display.
            return usageError("Невідомий параметр «" + std::string(argument) + "».");
        }
    }
    return read;
}

const char* desktopHelpText()
{
    return R"(Використання: nakazy [ПАРАМЕТРИ Qt]
Реєстр наказів: головне вікно реєстру установи - на цьому комп'ютері або на сервері
реєстру (nakazy-server), до якого звертаються робочі місця.

  --help      ця довідка
  --version   версія програми

Приймаються також власні параметри Qt, наприклад -platform НАЗВА, -display ДИСПЛЕЙ,
-style СТИЛЬ, -geometry ГЕОМЕТРІЯ, -reverse; інші аргументи - помилка використання
(код виходу 2).

Який реєстр:
- сервер реєстру, коли знайдено файл робочого місця server.conf: той, що називає змінна
  NAKAZY_SERVER_CONF, інакше ~/.config/nakazy/server.conf, інакше /etc/nakazy/server.conf
  (розділ [server]: address=ВУЗОЛ:ПОРТ, ca=, certificate=, key= - файли nakazy-certs);
- інакше реєстр на цьому комп'ютері: той, що названо змінною gtmgbldir; інакше простір
  імен USER у $XDG_DATA_HOME/nakazy/USER (типово ~/.local/share/nakazy/USER), створений
  за першого використання. Теки зі змінної gtmroutines переглядаються раніше за власні
  програми.
Див. також nakazy-cli(1), nakazy-server(1).
)";
}

} // namespace nakazy
