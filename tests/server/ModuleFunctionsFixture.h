#pragma once

#include "platform/Clock.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/ServerDatabase.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <memory>

/// A backend over a throwaway data folder, with a manual clock, for tests of the module functions.
class ModuleFunctionsTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        core = std::make_unique<BackendCore>(dataDir());
    }

    void TearDown() override
    {
        core.reset();
        TempFoldersTest::TearDown();
    }

    /// The user as a session token vouching for the user's address in emails (none when it has none) makes them.
    Identity identityOf(const QString &user) const { return Identity{user, emails.value(user)}; }

    QJsonValue mutate(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        return runTask(core->call(identityOf(user), FunctionKind::mutation, name, args));
    }

    QJsonValue query(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        return runTask(core->call(identityOf(user), FunctionKind::query, name, args));
    }

    /// The message of the BackendError that the call throws, or "(no error)".
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const BackendError &error) {
            return error.message();
        }
        return QStringLiteral("(no error)");
    }

    QString mutationError(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        return errorOf([&] { mutate(user, name, args); });
    }

    QString queryError(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        return errorOf([&] { query(user, name, args); });
    }

    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        return core->database().scalar(sql, values);
    }

    /// What a subscription has delivered so far.
    struct Delivered
    {
        QList<QJsonValue> values;
        QStringList errors;
    };

    std::shared_ptr<Delivered> subscribe(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        auto delivered = std::make_shared<Delivered>();
        core->subscribe(
            std::make_shared<const Identity>(identityOf(user)), name, args,
            [delivered](const QJsonValue &value) { delivered->values.append(value); },
            [delivered](const QString &message) { delivered->errors.append(message); });
        return delivered;
    }

    /// Lets queued evaluations run, for checks that nothing more is delivered.
    static void settle()
    {
        waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    static QString json(const QJsonValue &value)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    }

    /// The verified e-mail address of each user's calls, normalized.
    QHash<QString, QString> emails;
    ManualClock clock;
    ScopedClock scopedClock{clock};
    std::unique_ptr<BackendCore> core;

    static constexpr double startMs = 1'700'000'000'000.0;
};
