#pragma once

#include "platform/store/EntitySchema.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>

class ModelContext;

/// Base of a record kept in the model store. Subclasses expose their persisted fields as properties and
/// call didChange() from every setter that really changed a value, so the context saves them.
class PersistentModel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const EntitySchema &entitySchema() const = 0;
    /// The persisted values in schema order: QUuid, QString, QDateTime, qint64 or bool; an invalid
    /// QVariant for an absent optional value.
    virtual QVariantList persistedValues() const = 0;
    /// The unique id (the first persisted field).
    virtual QUuid persistentId() const = 0;

    /// The context the record is inserted in or was fetched from; none once removed or never inserted.
    ModelContext *modelContext() const;

protected:
    void didChange();

    /// Sets a persisted field; returns true (and marks the record changed) only when the value differs,
    /// so the caller emits its change signal only for real changes.
    template <typename T>
    bool assign(T &field, const T &value)
    {
        if (field == value)
            return false;
        field = value;
        didChange();
        return true;
    }

private:
    friend class ModelContext;
    QPointer<ModelContext> m_context;
};
