/*
 * Stores the backend's functions by name, along with migrations and the set of user-scoped tables,
 * and checks a call's arguments against a function's declared list. Registration fills the
 * registry, find() gives the spec for a name, and validateArguments() works on that spec and the
 * call's JSON without touching the registry. Nothing here locks.
 */
#include "server/FunctionRegistry.h"

#include "server/BackendError.h"

#include <QSet>

void FunctionRegistry::add(FunctionSpec spec)
{
    const QString name = spec.name;
    // A second function of the same name replaces the first.
    m_functions.insert(name, std::move(spec));
}

void FunctionRegistry::addMigration(int version, const QStringList &statements)
{
    m_migrations.add(version, statements);
}

void FunctionRegistry::addUserScopedTable(const QString &table)
{
    m_userScopedTables.insert(table);
}

const FunctionSpec *FunctionRegistry::find(const QString &name) const
{
    const auto it = m_functions.constFind(name);
    // The pointer leads into the hash, so a later add() may invalidate it.
    return it == m_functions.cend() ? nullptr : &it.value();
}

namespace {
bool hasType(const QJsonValue &value, ArgType type)
{
    // JSON null fits none of the types, so an optional argument must be left out rather than sent
    // as null.
    switch (type) {
    case ArgType::string:
        return value.isString();
    case ArgType::number:
        return value.isDouble();
    case ArgType::boolean:
        return value.isBool();
    }
    return false;
}

QString typeName(ArgType type)
{
    switch (type) {
    case ArgType::string:
        return QStringLiteral("a string");
    case ArgType::number:
        return QStringLiteral("a number");
    case ArgType::boolean:
        break;
    }
    return QStringLiteral("a boolean");
}

/// Whether the text takes more than maxBytes in UTF-8 (which takes at least one byte for each UTF-16 unit).
bool longerThan(const QString &text, qsizetype maxBytes)
{
    // The cheap size test spares converting a text that is surely too long. The second catches
    // wider characters: 30,000 units of three bytes each make 90,000 bytes, over a limit of
    // 65,536.
    return text.size() > maxBytes || text.toUtf8().size() > maxBytes;
}
} // namespace

void validateArguments(const FunctionSpec &spec, const QJsonObject &args)
{
    QSet<QString> known;
    for (const ArgSpec &arg : spec.args) {
        // Recorded before the checks, so the loop over the sent keys knows each declared name.
        known.insert(arg.name);
        const QJsonValue value = args.value(arg.name);
        // value() gives undefined for a key that is not there.
        if (value.isUndefined()) {
            if (!arg.optional)
                throw BackendError(QStringLiteral("%1: missing argument \"%2\"").arg(spec.name, arg.name));
            continue;
        }
        if (!hasType(value, arg.type))
            throw BackendError(QStringLiteral("%1: argument \"%2\" must be %3").arg(spec.name, arg.name, typeName(arg.type)));
        if (spec.kind == FunctionKind::query && value.isString() && longerThan(value.toString(), maxQueryTextBytes))
            throw BackendError(QStringLiteral("%1: argument \"%2\" is too long (a query's texts may have at most %3 "
                                              "KiB)")
                                   .arg(spec.name, arg.name)
                                   .arg(maxQueryTextBytes / 1024));
    }
    // Runs last, so a missing or mistyped argument is reported before an unknown one.
    for (auto it = args.constBegin(); it != args.constEnd(); ++it) {
        if (!known.contains(it.key()))
            throw BackendError(QStringLiteral("%1: unknown argument \"%2\"").arg(spec.name, it.key()));
    }
}
