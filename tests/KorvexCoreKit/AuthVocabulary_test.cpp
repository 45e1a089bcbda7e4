/*
 * Checks how names are turned into enum values, and how the in-memory keychain saves, loads and
 * removes. Two parameterized suites pass text to the lookups and compare optionals, so an unknown
 * name has to give nullopt and not some default. The keychain tests pass each task through runTask
 * before the next step, and loadFailure turns a thrown error into a kind that can be compared.
 */
#include "KorvexCoreKit/AuthVocabulary.h"
#include "KorvexCoreKit/InMemoryKeychain.h"
#include "KorvexCoreKit/KeychainError.h"
#include "KorvexCoreKit/LogLevel.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace {
struct ProviderCase
{
    const char *text;
    std::optional<KorvexOAuthProvider> provider;
};

class ProviderNameTest : public ::testing::TestWithParam<ProviderCase>
{
};

TEST_P(ProviderNameTest, MatchesExactly)
{
    EXPECT_EQ(oauthProviderFromName(QString::fromUtf8(GetParam().text)), GetParam().provider);
}

INSTANTIATE_TEST_SUITE_P(Names, ProviderNameTest,
                         ::testing::Values(ProviderCase{"google", KorvexOAuthProvider::google},
                                           ProviderCase{"apple", KorvexOAuthProvider::apple},
                                           ProviderCase{"github", KorvexOAuthProvider::github},
                                           ProviderCase{"Google", std::nullopt}, ProviderCase{" google", std::nullopt},
                                           ProviderCase{"", std::nullopt}));

struct LevelCase
{
    const char *text;
    std::optional<LogLevel> level;
};

class LogLevelNameTest : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(LogLevelNameTest, MatchesExactly)
{
    EXPECT_EQ(logLevelFromName(QString::fromUtf8(GetParam().text)), GetParam().level);
}

// The level is warning but its name is "WARN"; the longer "WARNING" must be rejected.
INSTANTIATE_TEST_SUITE_P(Names, LogLevelNameTest,
                         ::testing::Values(LevelCase{"WARN", LogLevel::warning}, LevelCase{"DEBUG", LogLevel::debug},
                                           LevelCase{"Debug", std::nullopt}, LevelCase{"WARNING", std::nullopt}));

// An exception of another type is not caught here and fails the calling test. When load succeeds,
// ADD_FAILURE has already marked the test as failed, and the kind returned then is one that no
// caller expects.
KeychainError::Kind loadFailure(InMemoryKeychain &keychain, const QString &key)
{
    try {
        runTask(keychain.load(key));
    } catch (const KeychainError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "load did not fail";
    return KeychainError::Kind::duplicateItem;
}

TEST(InMemoryKeychainTest, KeepsOneValuePerCaseSensitiveKey)
{
    InMemoryKeychain keychain;
    runTask(keychain.save(QStringLiteral("token"), QStringLiteral("first")));
    runTask(keychain.save(QStringLiteral("token"), QStringLiteral("second")));
    // A null value under a key that differs only in case must neither replace "second" nor make
    // load fail.
    runTask(keychain.save(QStringLiteral("Token"), QString()));
    EXPECT_EQ(runTask(keychain.load(QStringLiteral("token"))), QStringLiteral("second"));
    EXPECT_EQ(runTask(keychain.load(QStringLiteral("Token"))), QString());
}

TEST(InMemoryKeychainTest, MissingAndUnreadableItemsFailToLoad)
{
    InMemoryKeychain keychain;
    EXPECT_EQ(loadFailure(keychain, QStringLiteral("never")), KeychainError::Kind::itemNotFound);
    // Removing a key that was never saved must not throw, as an exception would end the test here.
    runTask(keychain.remove(QStringLiteral("never")));
    // Neither byte can occur in UTF-8, so the item exists but can't be read as text.
    keychain.saveBytes(QStringLiteral("bad"), QByteArray("\xff\xfe", 2));
    EXPECT_EQ(loadFailure(keychain, QStringLiteral("bad")), KeychainError::Kind::invalidItemFormat);
}
} // namespace
