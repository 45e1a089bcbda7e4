#pragma once

#include "app/collaboration/OTOperation.h"

#include <QList>
#include <QObject>

#include <functional>

/// Holds the hooks a future operation-based sync would call: one for remote operations (with a text), one
/// for a new whole text. Both start absent; live editing exchanges whole texts, so nothing sets or calls them.
class OTManager : public QObject
{
    Q_OBJECT

public:
    using RemoteOperationHandler = std::function<void(const QList<OTOperation> &, const QString &)>;
    using ContentUpdateHandler = std::function<void(const QString &)>;

    explicit OTManager(QObject *parent = nullptr) : QObject(parent) {}

    const RemoteOperationHandler &onRemoteOperation() const { return m_onRemoteOperation; }
    /// Handlers cannot be compared, so each assignment notifies.
    void setOnRemoteOperation(RemoteOperationHandler handler)
    {
        m_onRemoteOperation = std::move(handler);
        Q_EMIT onRemoteOperationChanged();
    }

    const ContentUpdateHandler &onContentUpdate() const { return m_onContentUpdate; }
    /// Handlers cannot be compared, so each assignment notifies.
    void setOnContentUpdate(ContentUpdateHandler handler)
    {
        m_onContentUpdate = std::move(handler);
        Q_EMIT onContentUpdateChanged();
    }

Q_SIGNALS:
    void onRemoteOperationChanged();
    void onContentUpdateChanged();

private:
    RemoteOperationHandler m_onRemoteOperation;
    ContentUpdateHandler m_onContentUpdate;
};
