#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

/// What ModelContext::fetch returns: records whose fields equal the given values (checked in SQL with
/// bound parameters and again in memory, so unsaved changes count) and that pass the predicate, in the
/// order of the sort, at most limit of them (-1 for all).
template <typename T>
struct FetchDescriptor
{
    QList<std::pair<QString, QVariant>> equals;
    std::function<bool(const T &)> predicate;
    std::function<bool(const T &, const T &)> sortedBefore;
    qsizetype limit = -1;

    FetchDescriptor &where(const QString &field, const QVariant &value)
    {
        equals.append({field, value});
        return *this;
    }
};
