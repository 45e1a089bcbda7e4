#pragma once

#include <QSet>
#include <QString>

#include <optional>

/// The front tab of a browser that can be asked for it. Browsers cannot be scripted on this desktop, so
/// nothing runs these scripts; they are kept, tested, for a desktop that can.
namespace BrowserTabScripts {
/// The six browsers' bundle ids.
const QSet<QString> &supportedBrowsers();
/// The script for the browser, none for one that cannot be asked (Firefox) or is not supported.
std::optional<QString> scriptFor(const QString &bundleId);

struct TabInfo
{
    std::optional<QString> url;
    std::optional<QString> title;
};

/// The script's answer "url|||title": the first piece is the address, the second the title; more pieces are
/// dropped; an empty answer gives neither.
TabInfo parseAnswer(const QString &answer);
} // namespace BrowserTabScripts
