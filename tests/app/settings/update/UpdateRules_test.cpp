/*
 * Checks the update rules that need neither network nor files: the text for a failed HTTP status,
 * which addresses are allowed, how large an archive may be, and whether an unpacked release may
 * replace the running one. Tables of named cases drive the message and release rules, and direct
 * checks cover the rest. The last test covers the install record that the release rule takes as
 * input.
 */
#include "app/settings/update/UpdateRules.h"

#include <gtest/gtest.h>

namespace {

using namespace UpdateRules;

struct MessageCase
{
    const char *name;
    int status;
    QUrl address;
    QByteArray body;
    QString expected;
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class FetchMessage : public testing::TestWithParam<MessageCase>
{
};

TEST_P(FetchMessage, NamesStatusAddressAndBodyPrefix)
{
    const MessageCase &c = GetParam();
    EXPECT_EQ(httpStatusMessage(c.status, c.address, c.body), c.expected);
}

const QByteArray page = "<html>" + QByteArray(4994, 'x');
// "e" and a combining acute are one character but two UTF-16 units: 200 characters hold 400 units.
const QString accented = QString("e\u0301").repeated(250);

// The accented text has 250 characters in 500 units, so cutting at 200 characters leaves 400
// units, whereas a cut by units would leave 100 characters. The bytes C0 AF are an overlong form
// of "/", which strict UTF-8 forbids, so the whole body is replaced by the placeholder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchMessage,
    testing::Values(
        MessageCase{"short_body", 404, QUrl("https://h/appcast.json"), "gone",
                    "HTTP 404 from https://h/appcast.json: gone"},
        MessageCase{"html_page_cut_at_200", 404, QUrl("https://h/appcast.json"), page,
                    "HTTP 404 from https://h/appcast.json: " + QString::fromLatin1(page.left(200))},
        MessageCase{"combining_marks_count_once", 500, QUrl("https://h/a"), accented.toUtf8(),
                    "HTTP 500 from https://h/a: " + accented.left(400)},
        MessageCase{"empty_body_of_204", 204, QUrl("https://h/a"), "", "HTTP 204 from https://h/a: "},
        MessageCase{"no_address", 304, QUrl(), "x", "HTTP 304 from nil: x"},
        MessageCase{"robustness_invalid_utf8", 502, QUrl("https://h/a"), QByteArray("ok\xff\xfe"),
                    "HTTP 502 from https://h/a: (non-utf8)"},
        MessageCase{"robustness_overlong_utf8", 502, QUrl("https://h/a"), QByteArray("\xc0\xaf"),
                    "HTTP 502 from https://h/a: (non-utf8)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateAddresses, OnlyAbsoluteHttpsWithAHost)
{
    EXPECT_TRUE(isHttpsAddress(QUrl("https://updates.example/appcast.json")));
    EXPECT_TRUE(isHttpsAddress(QUrl("https://127.0.0.1:4433/a.zip")));
    EXPECT_FALSE(isHttpsAddress(QUrl("http://updates.example/appcast.json")));
    // QUrl lowers the scheme to "https", so this address fails for its missing host and not for
    // its spelling.
    EXPECT_FALSE(isHttpsAddress(QUrl("HTTPS:relative")));
    EXPECT_FALSE(isHttpsAddress(QUrl("file:///tmp/a.zip")));
    EXPECT_FALSE(isHttpsAddress(QUrl("/appcast.json")));
    EXPECT_FALSE(isHttpsAddress(QUrl()));
}

TEST(UpdateAddresses, ArchiveLimitIsTheFileSizeCappedAtOneGibibyte)
{
    UpdateManifest manifest;
    // A manifest without a file size gets the full cap, 1 << 30 = 1073741824 bytes. A stated size
    // can lower the limit to 4096 but not raise it, so 5 GiB is cut back to the cap.
    EXPECT_EQ(archiveByteLimit(manifest), qint64(1) << 30);
    manifest.fileSize = 4096;
    EXPECT_EQ(archiveByteLimit(manifest), 4096);
    manifest.fileSize = qint64(5) << 30;
    EXPECT_EQ(archiveByteLimit(manifest), qint64(1) << 30);
}

// Sets what the unpacked archive says about itself against what the feed offered; the two must
// agree before the release is compared with the running one.
struct ReleaseCase
{
    const char *name;
    InstallInfo unpacked;
    QString offeredVersion;
    std::optional<qint64> offeredBuild;
    bool accepted;
};

void PrintTo(const ReleaseCase &c, std::ostream *os) { *os << c.name; }

class UnpackedRelease : public testing::TestWithParam<ReleaseCase>
{
};

TEST_P(UnpackedRelease, MustMatchTheOfferAndBeNewer)
{
    const ReleaseCase &c = GetParam();
    const VersionNumber running{1, 2, 0, 5};
    // The function returns a description of the problem, so an empty text means that the release
    // is accepted.
    EXPECT_EQ(unpackedReleaseProblem(c.unpacked, c.offeredVersion, c.offeredBuild, running).isEmpty(), c.accepted);
}

// The running release is 1.2.0 with build 5. So 1.2.0 with build 6 is newer, while 1.1.0 with
// build 9 is older, because the build counts only when the version parts are equal. In that
// rollback case feed and archive agree, which leaves the comparison with the running version to
// refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackedRelease,
    testing::Values(
        ReleaseCase{"nominal_newer", {"self-contained", "1.3.0", 7}, "1.3.0", 7, true},
        ReleaseCase{"nominal_offer_without_build", {"self-contained", "1.3.0", {}}, "1.3.0", {}, true},
        ReleaseCase{"same_parts_greater_build", {"self-contained", "1.2.0", 6}, "1.2.0", 6, true},
        ReleaseCase{"rollback_same_signature_older_version", {"self-contained", "1.1.0", 9}, "1.1.0", 9, false},
        ReleaseCase{"same_release_again", {"self-contained", "1.2.0", 5}, "1.2.0", 5, false},
        ReleaseCase{"feed_names_other_version", {"self-contained", "1.3.0", 7}, "1.4.0", 7, false},
        ReleaseCase{"feed_names_other_build", {"self-contained", "1.3.0", 7}, "1.3.0", 8, false},
        ReleaseCase{"not_self_contained", {"package", "1.3.0", 7}, "1.3.0", 7, false},
        ReleaseCase{"invalid_version_text", {"self-contained", "next", {}}, "next", {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InstallInfo, RoundTripsAndRefusesOtherDocuments)
{
    const InstallInfo info{"self-contained", "1.3.0", 7};
    EXPECT_EQ(InstallInfo::decode(info.encode()), info);
    // The build may be given as text here, whereas the update manifest refuses a build in quotes.
    EXPECT_EQ(InstallInfo::decode(R"({"kind":"self-contained","version":"1.3.0","build":"7"})"), info);
    EXPECT_FALSE(InstallInfo::decode(R"({"kind":"self-contained"})"));
    EXPECT_FALSE(InstallInfo::decode("[]"));
}

} // namespace
