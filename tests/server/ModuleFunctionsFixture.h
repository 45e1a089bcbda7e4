#pragma once

#include "platform/Clock.h"
#include "platform/backend/ValuePatch.h"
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
#include <optional>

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

    /// What a subscription has delivered so far: its values as a client rebuilds them from patches and parts.
    struct Delivered
    {
        QList<QJsonValue> values;
        QStringList errors;
        QJsonArray parts;

        void take(const SubscriptionUpdate &update)
        {
            const QJsonArray records = update.records ? listOfRecords(*update.records) : QJsonArray();
            if (update.kind == SubscriptionUpdate::Kind::part) {
                for (const QJsonValue &record : records)
                    parts.append(record);
                return;
            }
            QJsonValue content = update.content;
            if (update.records && update.kind == SubscriptionUpdate::Kind::value)
                content = records;
            if (update.records && update.kind == SubscriptionUpdate::Kind::patch)
                content = ValuePatch::fromChanges(update.order, records);
            std::optional<QJsonValue> value;
            if (update.kind == SubscriptionUpdate::Kind::value) {
                value = ValuePatch::withParts(parts, content);
            } else if (const auto patch = ValuePatch::patchWithParts(parts, content.toObject());
                       patch && !values.isEmpty()) {
                value = ValuePatch::apply(values.last(), *patch);
            }
            parts = {};
            if (value)
                values.append(*value);
            else
                errors.append(QStringLiteral("an update that does not fit the last value"));
        }
    };

    std::shared_ptr<Delivered> subscribe(const QString &user, const QString &name, const QJsonObject &args = {})
    {
        auto delivered = std::make_shared<Delivered>();
        core->subscribe(
            std::make_shared<const Identity>(identityOf(user)), name, args,
            [delivered](const SubscriptionUpdate &update) { delivered->take(update); },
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
