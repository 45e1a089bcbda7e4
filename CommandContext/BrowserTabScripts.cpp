/*
 * Builds the AppleScript text that asks a browser for its front tab, and splits the text such a
 * script returns. scriptFor() picks between two script shapes by bundle id, and parseAnswer()
 * undoes the join that both shapes make. The two sides share the separator "|||" and the rule that
 * an empty answer means there was no window to ask, so a change to either belongs on both sides.
 */
#include "CommandContext/BrowserTabScripts.h"

#include <QStringList>

namespace {
// The wording of the Chromium-based browsers, with "active tab" and "title"; %1 takes the
// application's name, not its bundle id.
QString activeTabScript(const QString &application)
{
    return QStringLiteral("tell application \"%1\"\n"
                          "    if (count of windows) > 0 then\n"
                          "        set activeTab to active tab of front window\n"
                          "        set tabURL to URL of activeTab\n"
                          "        set tabTitle to title of activeTab\n"
                          "        return tabURL & \"|||\" & tabTitle\n"
                          "    end if\n"
                          "end tell\n"
                          "return \"\"")
        .arg(application);
}

// Safari's own terms differ: the tab is "current tab" and its title is "name", so the shared
// script would not do.
QString currentTabScript()
{
    return QStringLiteral("tell application \"Safari\"\n"
                          "    if (count of windows) > 0 then\n"
                          "        set currentTab to current tab of front window\n"
                          "        set tabURL to URL of currentTab\n"
                          "        set tabTitle to name of currentTab\n"
                          "        return tabURL & \"|||\" & tabTitle\n"
                          "    end if\n"
                          "end tell\n"
                          "return \"\"");
}
} // namespace

namespace BrowserTabScripts {
const QSet<QString> &supportedBrowsers()
{
    static const QSet<QString> browsers{
        QStringLiteral("com.apple.Safari"),           QStringLiteral("com.google.Chrome"),
        QStringLiteral("company.thebrowser.Browser"), QStringLiteral("com.brave.Browser"),
        QStringLiteral("org.mozilla.firefox"),        QStringLiteral("com.microsoft.edgemac"),
    };
    return browsers;
}

std::optional<QString> scriptFor(const QString &bundleId)
{
    if (bundleId == QLatin1String("com.apple.Safari"))
        return currentTabScript();
    if (bundleId == QLatin1String("com.google.Chrome"))
        return activeTabScript(QStringLiteral("Google Chrome"));
    if (bundleId == QLatin1String("com.brave.Browser"))
        return activeTabScript(QStringLiteral("Brave Browser"));
    if (bundleId == QLatin1String("com.microsoft.edgemac"))
        return activeTabScript(QStringLiteral("Microsoft Edge"));
    if (bundleId == QLatin1String("company.thebrowser.Browser"))
        return activeTabScript(QStringLiteral("Arc"));
    // Firefox ends here too: being in supportedBrowsers() does not promise a script.
    return std::nullopt;
}

TabInfo parseAnswer(const QString &answer)
{
    if (answer.isEmpty())
        return {};
    // For "u|||t|||x" the address is "u" and the title "t"; without a separator the whole answer
    // is the address and the title stays absent.
    const QStringList pieces = answer.split(QStringLiteral("|||"));
    TabInfo info{pieces.first(), std::nullopt};
    if (pieces.size() >= 2)
        info.title = pieces.at(1);
    return info;
}
} // namespace BrowserTabScripts
