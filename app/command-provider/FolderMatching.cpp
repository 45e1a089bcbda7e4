/*
 * Picks one folder out of a list from loose text, by tests of differing strictness or, for a new
 * document, by words it shares with the content. Each search walks the list in order and keeps the
 * first hit, so the order of the list settles ties. Nothing is changed or owned here: the result
 * is one of the list's own pointers, or null.
 */
#include "app/command-provider/FolderMatching.h"

#include "Models/Folder.h"
#include "app/state/DocumentSearchService.h"

Folder *FolderMatching::matching(const QString &text, const QList<Folder *> &folders)
{
    const QString wanted = text.toLower();
    for (Folder *folder : folders) {
        const QString name = folder->name().toLower();
        if (name.contains(wanted) || wanted.contains(name))
            return folder;
    }
    return nullptr;
}

Folder *FolderMatching::containing(const QString &text, const QList<Folder *> &folders)
{
    const QString wanted = text.toLower();
    for (Folder *folder : folders) {
        if (folder->name().toLower().contains(wanted))
            return folder;
    }
    return nullptr;
}

Folder *FolderMatching::named(const QString &text, const QList<Folder *> &folders)
{
    const QString wanted = text.trimmed();
    for (Folder *folder : folders) {
        if (folder->name().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return nullptr;
}

QStringList FolderMatching::contentKeywords(const QString &text)
{
    return DocumentSearchService::tokenize(text).mid(0, 20);
}

Folder *FolderMatching::resolveFolder(const QString &name, const QString &content, const QList<Folder *> &folders)
{
    // An empty name is contained in every folder name and would pick the first folder, so it goes
    // to the keywords instead.
    if (!name.isEmpty()) {
        if (Folder *folder = matching(name, folders))
            return folder;
    }
    const QStringList keywords = contentKeywords(content);
    Folder *best = nullptr;
    int bestCount = 0;
    for (Folder *folder : folders) {
        int count = 0;
        for (const QString &word : folder->name().toLower().split(u' ', Qt::SkipEmptyParts)) {
            // Every pair counts: "Travel plans" against the keywords "travel" and "plan" scores 2.
            for (const QString &keyword : keywords)
                count += (word.contains(keyword) || keyword.contains(word)) ? 1 : 0;
        }
        // Strictly more, starting from 0: a folder without a hit is never chosen, and of equals
        // the earlier stays.
        if (count > bestCount) {
            best = folder;
            bestCount = count;
        }
    }
    return best;
}
