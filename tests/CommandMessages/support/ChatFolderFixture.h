#pragma once

#include "CommandMessages/iMessageReader.h"
#include "platform/UserDefaults.h"

#include "tests/CommandMessages/support/ChatDatabase.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

/// A chat database with the two tables in a "Messages" folder of a throwaway folder, defaults over a throwaway
/// file, and readers whose folder choice answers what the test sets and keeps the folders it was opened at.
class ChatFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        chatFolder = root.filePath(QStringLiteral("Messages"));
        ASSERT_TRUE(QDir().mkpath(chatFolder));
        db = std::make_unique<ChatDatabase>(chatFolder + QStringLiteral("/chat.db"));
        defaults = std::make_unique<UserDefaults>(root.filePath(QStringLiteral("settings.ini")));
    }

    /// A reader over the defaults whose folder choice answers choice.
    std::unique_ptr<iMessageReader> newReader()
    {
        return std::make_unique<iMessageReader>(*defaults,
                                                [this](QString start) -> QCoro::Task<std::optional<QString>> {
                                                    startFolders.append(start);
                                                    co_return choice;
                                                });
    }

    QTemporaryDir root;
    QString chatFolder;
    std::unique_ptr<ChatDatabase> db;
    std::unique_ptr<UserDefaults> defaults;
    /// What the folder choice answers.
    std::optional<QString> choice;
    /// The folders the choice was opened at, one an opening.
    QStringList startFolders;
};
