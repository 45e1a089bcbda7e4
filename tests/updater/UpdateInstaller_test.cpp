/*
 * Tests installing a release zip over an old program tree, from verification and unpacking to the
 * swap and the relaunch, and tests the unpacker, the sealed copy and the argument parser by
 * themselves. The installer fixture makes a key pair for each test, and install() signs the
 * archive, starts a sleep process in the application's place and runs the installer against it.
 * The program in either tree is a shell script that adds "old" or "new" to a marker file, which
 * shows afterwards which tree was started. Each installer test calls makeOldTree() first and
 * compares the root with that tree or with release().
 */
#include "app/settings/update/UpdateError.h"
#include "app/settings/update/InstallLocation.h"
#include "support/RunTask.h"
#include "updater/ArchiveUnpacker.h"
#include "updater/SealedArchive.h"
#include "updater/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using namespace std::chrono_literals;

struct Entry
{
    QByteArray path;
    QByteArray content;
    int mode = 0644;
    /// A symbolic link to this target when set.
    QByteArray linkTarget;
};

// Builds the archive in memory. The buffer is fixed at 1 MiB, so all entries together have to fit
// into it.
QByteArray zip(const QList<Entry> &entries)
{
    QByteArray bytes(1 << 20, '\0');
    size_t used = 0;
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, bytes.data(), bytes.size(), &used);
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (e.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.constData());
        }
        archive_entry_set_perm(entry, e.mode);
        archive_write_header(writer, entry);
        archive_write_data(writer, e.content.constData(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the byte count is final only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.truncate(qsizetype(used));
    return bytes;
}

// A file that cannot be opened reads as empty. hasEnded() relies on this for a process that is
// gone, and launched() for a marker not written yet.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Whether the process has exited (gone, or a zombie nobody has reaped yet).
bool hasEnded(qint64 pid)
{
    const QByteArray stat = read(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter stands two bytes after the parenthesis that closes the command name, as in
    // "42 (sleep) Z 1". The name may hold parentheses itself, hence the search for the last one.
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// Each start adds a line, so a start of the wrong tree stays visible: "old" followed by "new" is
// not what launched("new") accepts.
QByteArray launcher(const char *which)
{
    return QByteArray("#!/bin/sh\necho ") + which + " >> \"$FOLIVO_TEST_MARKER\"\n";
}

QByteArray installInfo(const char *version, int build)
{
    return QByteArray(R"({"kind":"self-contained","version":")") + version + R"(","build":)" + QByteArray::number(build) + "}";
}

// Order and number of the entries matter: failure cases take release()[1] as the install.json, and
// UnpackLimits counts on exactly three entries.
QList<Entry> release(const char *version = "1.3.0", int build = 7)
{
    return {{"bin/folivo", launcher("new"), 0755, {}},
            {"share/folivo/install.json", installInfo(version, build), 0644, {}},
            {"share/folivo/tex/render.js", "// renderer", 0644, {}}};
}

// Makes missing parent folders and replaces former content. The permissions come last and apply to
// an existing file too.
bool write(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}


class InstallerTest : public testing::Test
{
protected:
    QTemporaryDir base;
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    // Initialised from base, which therefore has to be declared before it.
    QString marker = base.filePath("launched");
    QProcess application;

    void SetUp() override
    {
        // The result is 1 rather than 0 when an earlier test has initialised the library already;
        // only a negative one is a failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
        qputenv("FOLIVO_TEST_MARKER", QFile::encodeName(marker));
    }

    // The installed version 1.2.0 lies between the 1.3.0 that release() gives by default and the
    // 1.1.0 of the tests for older releases.
    void makeOldTree(const QString &root)
    {
        ASSERT_TRUE(write(root + "/bin/folivo", launcher("old"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(write(root + "/share/folivo/install.json", installInfo("1.2.0", 5)));
    }

    // Signs the bytes themselves, not their digest, and returns the detached signature as Base64.
    QString sign(const QByteArray &bytes) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }

    /// Installs the archive into the root while a child process plays the application, which quits soon, or,
    /// with a quit wait given, stays past it.
    QString install(const QString &root, const QByteArray &archive, const QString &version = "1.3.0",
                    std::optional<std::chrono::milliseconds> quitWait = std::nullopt)
    {
        const QString archivePath = base.filePath("updates/FolivoUpdate_1.zip");
        EXPECT_TRUE(write(archivePath, archive));
        // The short sleep ends while the installer waits. The long one outlasts the 50 ms that the
        // test of a lasting application allows.
        application.start("sleep", {quitWait ? "5" : "0.3"});
        EXPECT_TRUE(application.waitForStarted());
        InstallRequest request;
        request.pid = application.processId();
        request.startTicks = InstallLocation::processStartTicks(request.pid).value_or(0);
        request.archive = archivePath;
        request.root = root;
        // Digest and signature are made from the very bytes written above, so a refusal in the
        // failure cases comes from the archive's contents or version, not from a mismatch here.
        request.sha256 = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
        request.signature = sign(archive);
        request.version = version;
        request.resultFile = base.filePath("updates/update-result.json");
        UpdateInstaller installer(request, publicKey);
        if (quitWait)
            installer.quitWait = *quitWait;
        const QString reason = installer.run();
        if (quitWait) {
            EXPECT_FALSE(hasEnded(request.pid));
            // The child is still asleep, so it is ended and reaped here; otherwise the fixture
            // would destroy a QProcess that is still running.
            application.kill();
            application.waitForFinished();
            return reason;
        }
        EXPECT_TRUE(hasEnded(request.pid)) << "the installer waited for the application";
        // Expected after success and failure alike, once the application has quit.
        EXPECT_FALSE(QFile::exists(archivePath));
        return reason;
    }

    // Looks beside the root for names made from its own: for "plain/folivo" it lists
    // "folivo.new-*" in "plain". The root's name becomes part of a wildcard pattern, so it must
    // not hold "*", "?" or "[".
    QStringList leftovers(const QString &root) const
    {
        return QDir(QFileInfo(root).absolutePath()).entryList({QFileInfo(root).fileName() + ".new-*"},
                                                             QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // Polls, since the relaunched script may write its line only after run() has returned.
    bool launched(const QByteArray &which)
    {
        return waitUntil([&] { return read(marker) == which + "\n"; }, 5s);
    }
};

class InstallerRoots : public InstallerTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(InstallerRoots, SwapsInTheNewTreeRelaunchesItAndLeavesNothing)
{
    const QString root = base.filePath(QString::fromUtf8(GetParam()));
    makeOldTree(root);
    EXPECT_EQ(install(root, zip(release())), QString());
    EXPECT_EQ(read(root + "/bin/folivo"), launcher("new"));
    EXPECT_EQ(read(root + "/share/folivo/tex/render.js"), "// renderer");
    EXPECT_TRUE(launched("new"));
    EXPECT_TRUE(leftovers(root).isEmpty());
    EXPECT_FALSE(QFile::exists(base.filePath("updates/update-result.json")));
}

// The names hold characters that a shell would split at, expand or run. If such a path reached a
// shell unquoted, `id` would be executed and the line break would end the command, so each has to
// arrive as one plain path.
INSTANTIATE_TEST_SUITE_P(Paths, InstallerRoots,
                         testing::Values("plain/folivo", "with blanks/Folivo App", "quotes/it's \"here\"",
                                         "dollar/$HOME and `id`", "break/line\nbreak", "semicolon/a;rm -rf x"));

struct FailureCase
{
    // Also the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    QList<Entry> entries;
    const char *reasonPart;
};

// GoogleTest finds this by argument type and prints the case's name with a failure instead of the
// raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class InstallerFailures : public InstallerTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(InstallerFailures, KeepTheOldTreeReportAndRelaunchIt)
{
    const QString root = base.filePath("apps/it's $x/folivo");
    makeOldTree(root);
    const QString reason = install(root, zip(GetParam().entries));
    EXPECT_TRUE(reason.contains(GetParam().reasonPart)) << reason.toStdString();
    EXPECT_EQ(read(root + "/bin/folivo"), launcher("old"));
    EXPECT_EQ(read(root + "/share/folivo/install.json"), installInfo("1.2.0", 5));
    EXPECT_TRUE(launched("old"));
    EXPECT_TRUE(leftovers(root).isEmpty());
    // Three steps up from a folder beside the root lead through "it's $x" and "apps" to base,
    // which is where "../../../escaped" would land.
    EXPECT_FALSE(QFile::exists(base.filePath("escaped")));
    EXPECT_FALSE(QFile::exists("/tmp/folivo-updater-test-escaped"));
    EXPECT_TRUE(read(base.filePath("updates/update-result.json")).contains("\"error\""));
}

// In the chain, "share/folivo/up" leads to "share", so "share/top" goes one further up, to the
// tree's root, which is still inside; "share/out" then steps above it. With the later link,
// "share/out" passes when it is read, as "up" is not yet known to be a link, and only the check
// after the last entry finds it. In the loop, "a" and "b" replace each other until the limit on
// hops is passed. The last case has no entries and an empty reason part, which any text contains,
// so there the other expectations decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerFailures,
    testing::Values(
        FailureCase{"dot_dot_entry", release() << Entry{"../../../escaped", "x", 0644, {}}, "outside its folder"},
        FailureCase{"absolute_entry", release() << Entry{"/tmp/folivo-updater-test-escaped", "x", 0644, {}}, "outside"},
        FailureCase{"outward_relative_link", release() << Entry{"share/out", {}, 0777, "../../../escaped"}, "link"},
        FailureCase{"absolute_link", release() << Entry{"share/etc", {}, 0777, "/etc"}, "link"},
        // Each link's target stays inside when read as text; followed through the other links, it leaves.
        FailureCase{"through_a_link_to_a_folder",
                    release() << Entry{"share/up", {}, 0777, ".."} << Entry{"share/out", {}, 0777, "up/.."},
                    "link \"share/out\""},
        FailureCase{"through_a_link_that_comes_later",
                    release() << Entry{"share/out", {}, 0777, "up/.."} << Entry{"share/up", {}, 0777, ".."},
                    "link \"share/out\""},
        FailureCase{"chain_of_links",
                    release() << Entry{"share/folivo/up", {}, 0777, ".."}
                              << Entry{"share/top", {}, 0777, "folivo/up/.."} << Entry{"share/out", {}, 0777, "top/.."},
                    "link \"share/out\""},
        FailureCase{"links_in_a_loop",
                    release() << Entry{"share/a", {}, 0777, "b"} << Entry{"share/b", {}, 0777, "a"}, "does not resolve"},
        FailureCase{"no_program", QList<Entry>{release()[1]}, "bin/folivo"},
        FailureCase{"program_not_executable", QList<Entry>{{"bin/folivo", launcher("new"), 0644, {}}, release()[1]}, "bin/folivo"},
        FailureCase{"older_version", release("1.1.0", 9), "not 1.3.0"},
        FailureCase{"not_a_zip", QList<Entry>{}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Differs from the other failures in that nothing may be relaunched, while the result file is
// still expected.
TEST_F(InstallerTest, AnApplicationThatNeverQuitsKeepsItsTreeAndIsNotStartedAgain)
{
    const QString root = base.filePath("apps/folivo");
    makeOldTree(root);
    EXPECT_EQ(install(root, zip(release()), "1.3.0", 50ms), QStringLiteral("the application did not quit"));
    EXPECT_EQ(read(root + "/bin/folivo"), launcher("old"));
    // A relaunch would write the marker within this wait.
    EXPECT_FALSE(waitUntil([&] { return QFile::exists(marker); }, 200ms)) << "a second application beside the running one";
    EXPECT_TRUE(read(base.filePath("updates/update-result.json")).contains("did not quit"));
}

TEST_F(InstallerTest, LinksResolvingInsideAreKeptAlsoThroughOtherLinks)
{
    const QString root = base.filePath("folivo");
    makeOldTree(root);
    // Followed from "share", "up" leads to the tree's root, and the rest of the target goes down
    // again to render.js, so the walk never leaves the tree.
    const QList<Entry> entries = release() << Entry{"share/up", {}, 0777, ".."}
                                           << Entry{"share/renderer", {}, 0777, "up/share/folivo/tex/render.js"};
    EXPECT_EQ(install(root, zip(entries)), QString());
    // The link has to arrive as a link, not as a copy of its target; reading through it shows that
    // it still resolves after the swap.
    EXPECT_TRUE(QFileInfo(root + "/share/renderer").isSymLink());
    EXPECT_EQ(read(root + "/share/renderer"), "// renderer");
}

struct LimitCase
{
    const char *name;
    /// Bytes allowed beyond the release's own.
    qint64 spareBytes;
    // The most entries allowed; release() has three.
    qint64 entries;
    /// A part of the error; empty: none.
    const char *error;
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class UnpackLimits : public testing::TestWithParam<LimitCase>
{
};

// Runs the unpacker without the installer. Only the contents count towards the byte limit, not the
// size of the zip. A total equal to the limit passes; with one byte less, the third entry, 11
// bytes long, takes the count past it.
TEST_P(UnpackLimits, AnArchivePastTheLimitsFails)
{
    QTemporaryDir base;
    qint64 releaseBytes = 0;
    for (const Entry &entry : release())
        releaseBytes += entry.content.size();
    ASSERT_TRUE(write(base.filePath("a.zip"), zip(release())));
    QString error;
    try {
        // The folder "tree" must not exist yet: unpack() makes it and fails when it cannot.
        ArchiveUnpacker::unpack(base.filePath("a.zip"), base.filePath("tree"),
                                {.bytes = releaseBytes + GetParam().spareBytes, .entries = GetParam().entries});
    } catch (const UpdateError &e) {
        error = e.message();
    }
    // Compared as a whole when no error is expected, because every text contains the empty one and
    // any error would pass.
    if (QByteArray(GetParam().error).isEmpty())
        EXPECT_EQ(error, QString());
    else
        EXPECT_TRUE(error.contains(GetParam().error)) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackLimits,
                         testing::Values(LimitCase{"at_the_limits", 0, 3, ""},
                                         LimitCase{"one_byte_over", -1, 3, "the archive unpacks to more than"},
                                         LimitCase{"one_entry_over", 0, 2, "the archive holds more than 2 entries"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Archive and request agree on 1.1.0, so only the comparison with the installed 1.2.0 can refuse
// it. The higher build number, 9 against 5, does not make up for the lower version.
TEST_F(InstallerTest, AnOlderReleaseThanTheInstalledOneIsRefusedEvenWhenTheFeedAgrees)
{
    const QString root = base.filePath("folivo");
    makeOldTree(root);
    const QString reason = install(root, zip(release("1.1.0", 9)), "1.1.0");
    EXPECT_TRUE(reason.contains("not newer")) << reason.toStdString();
    EXPECT_EQ(read(root + "/bin/folivo"), launcher("old"));
    EXPECT_TRUE(launched("old"));
}

TEST_F(InstallerTest, ASignatureOfOtherBytesIsRefused)
{
    const QString root = base.filePath("folivo");
    makeOldTree(root);
    const QByteArray archive = zip(release());
    const QString archivePath = base.filePath("archive.zip");
    ASSERT_TRUE(write(archivePath, archive));
    InstallRequest request;
    // Above the highest process id Linux can give out (4194304), so there is no application to
    // wait for.
    request.pid = 999999999;
    request.archive = archivePath;
    request.root = root;
    request.sha256 = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
    // The digest fits the file and only the signature covers one byte more, so the refusal has to
    // come from the signature check.
    request.signature = sign(archive + "x");
    request.version = "1.3.0";
    request.resultFile = base.filePath("result.json");
    EXPECT_EQ(UpdateInstaller(request, publicKey).run(), "the archive failed verification");
    EXPECT_EQ(read(root + "/bin/folivo"), launcher("old"));
    EXPECT_TRUE(launched("old"));
}

TEST(SealedArchiveCopy, BytesChangedAfterVerificationAreRefusedAndTheCopyCannotChange)
{
    QTemporaryDir base;
    const QByteArray verified = zip(release());
    // The file holds build 8 while the digest belongs to build 7, as if it had been replaced
    // between verification and copying.
    ASSERT_TRUE(write(base.filePath("a.zip"), zip(release("1.3.0", 8))));
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(verified, QCryptographicHash::Sha256).toHex());
    try {
        SealedArchive changed(base.filePath("a.zip"), digest);
        FAIL() << "copied";
    } catch (const UpdateError &error) {
        EXPECT_EQ(error.message(), "the archive changed after it was verified");
    }

    ASSERT_TRUE(write(base.filePath("a.zip"), verified));
    // The digest in capitals must be accepted as well.
    const SealedArchive sealed(base.filePath("a.zip"), digest.toUpper());
    ASSERT_TRUE(write(base.filePath("a.zip"), "changed afterwards"));
    QFile copy(sealed.path());
    // Opening for writing succeeds; it is the write that must fail. Unbuffered, so that the
    // failure shows in write() itself and not at a later flush.
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    EXPECT_EQ(copy.write("x"), -1) << "the copy is sealed against writing";
    ASSERT_TRUE(copy.seek(0));
    EXPECT_EQ(copy.readAll(), verified);
}

TEST(InstallArguments, ReadsEachValueWhole)
{
    // The values hold a blank, a quote, a line break and a dollar sign, and the signature is
    // empty; an empty value still counts as given.
    const auto request = InstallRequest::parse({"--pid", "42", "--start-time", "7", "--archive", "/a b/x.zip",
                                                "--root", "/it's\n$x", "--sha256", "ab", "--signature", "",
                                                "--version", "1.3.0", "--build", "7", "--result", "/r.json"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->root, "/it's\n$x");
    EXPECT_EQ(request->build, 7);
    // Here the process id is not a number; in the next call the option has no value after it.
    EXPECT_FALSE(InstallRequest::parse({"--pid", "x", "--archive", "a"}));
    EXPECT_FALSE(InstallRequest::parse({"--pid"}));
}

} // namespace
