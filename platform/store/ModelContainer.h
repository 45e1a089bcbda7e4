#pragma once

#include "platform/store/EntitySchema.h"

#include <QObject>

#include <memory>

class ModelContext;
class StoreWriter;

/// The local model store: an SQLite database file (write-ahead log beside it) whose tables follow the
/// record schemas it is given. Opening creates missing tables and adds missing columns. The main context reads
/// through a connection of the main thread and saves through the store's writer (StoreWriter), whose commits the
/// container waits for when it goes.
class ModelContainer : public QObject
{
    Q_OBJECT
public:
    /// Opens or creates the store at filePath. Throws StoreError when it cannot be opened or read.
    ModelContainer(const QString &filePath, const QList<EntitySchema> &schemas, QObject *parent = nullptr);
    /// Commits what the writer holds, then closes the store.
    ~ModelContainer() override;

    /// The context for the main thread.
    ModelContext *mainContext() const { return m_mainContext; }
    QString filePath() const { return m_filePath; }

    /// "default.store" in the application data folder.
    static QString defaultStorePath();

private:
    void open();
    void createOrMigrate(const EntitySchema &schema);

    QString m_filePath;
    QString m_connectionName;
    QList<EntitySchema> m_schemas;
    std::unique_ptr<StoreWriter> m_writer;
    ModelContext *m_mainContext = nullptr;
};
