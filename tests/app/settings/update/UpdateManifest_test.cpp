/*
 * Checks how the update feed's JSON becomes a manifest record and back. Each table case pairs a
 * document with the record it must give, or with nothing when decoding must throw an UpdateError.
 * The accepted documents are compared with two sample records, one with just the required values
 * and one with every value, which also serve for the round trip through encode.
 */
#include "app/settings/update/UpdateError.h"
#include "app/settings/update/UpdateManifest.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase
{
    const char *name;
    QByteArray json;
    std::optional<UpdateManifest> expected; // nothing: the decoding fails
};

void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class ManifestDecode : public testing::TestWithParam<DecodeCase>
{
};

UpdateManifest minimal()
{
    return UpdateManifest{"1.2.3", {}, "https://h/a.zip", "AB", {}, {}, {}, {}};
}

UpdateManifest full()
{
    // The build is a number while the minimum system version is a text, although both read 12
    // here.
    return UpdateManifest{"1.2.3", 12, "https://h/a.zip", "AB", QString("c2ln"), QString("Notes <b>"), QString("12"), 4096};
}

TEST_P(ManifestDecode, DecodesOrFailsWithTheDecoderText)
{
    const DecodeCase &c = GetParam();
    if (c.expected) {
        EXPECT_EQ(UpdateManifest::decode(c.json), *c.expected);
        return;
    }
    try {
        UpdateManifest::decode(c.json);
        // Reached just when decode did not throw. An exception of another type is not caught below
        // and fails the test as well.
        FAIL() << "decoded";
    } catch (const UpdateError &error) {
        EXPECT_TRUE(error.message().startsWith("Failed to decode update manifest: ")) << error.what();
        // The fixed prefix alone is not enough; some detail of the cause has to follow it.
        EXPECT_GT(error.message().size(), QString("Failed to decode update manifest: ").size());
    }
}

// Has no braces, so that each case can add further keys, or leave the object open as the truncated
// case does.
const QByteArray required = R"("version":"1.2.3","downloadURL":"https://h/a.zip","sha256":"AB")";

// In the last case the notes alone fill 65536 bytes, so the other keys push the document past 64
// KiB. A null counts as absent for an optional key, but fails for a required one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestDecode,
    testing::Values(
        DecodeCase{"nominal_required_only", "{" + required + "}", minimal()},
        DecodeCase{"nominal_every_key",
                   "{" + required +
                       R"(,"build":12,"ed25519Signature":"c2ln","releaseNotes":"Notes <b>","minimumSystemVersion":"12","fileSize":4096})",
                   full()},
        DecodeCase{"unknown_keys_ignored", "{" + required + R"(,"extra":[1,{"a":2}]})", minimal()},
        DecodeCase{"null_reads_as_absent", "{" + required + R"(,"build":null,"releaseNotes":null})", minimal()},
        DecodeCase{"robustness_missing_sha256", R"({"version":"1.2.3","downloadURL":"https://h/a.zip"})", {}},
        DecodeCase{"robustness_null_required", R"({"version":null,"downloadURL":"https://h/a.zip","sha256":"AB"})", {}},
        DecodeCase{"robustness_version_number", R"({"version":1.2,"downloadURL":"https://h/a.zip","sha256":"AB"})", {}},
        DecodeCase{"robustness_build_text", "{" + required + R"(,"build":"12"})", {}},
        DecodeCase{"robustness_build_fraction", "{" + required + R"(,"build":1.5})", {}},
        DecodeCase{"robustness_notes_array", "{" + required + R"(,"releaseNotes":["a"]})", {}},
        DecodeCase{"robustness_top_level_array", "[{" + required + "}]", {}},
        DecodeCase{"robustness_truncated", "{" + required, {}},
        DecodeCase{"robustness_empty", "", {}},
        DecodeCase{"robustness_over_64_kib",
                   "{" + required + R"(,"releaseNotes":")" + QByteArray(64 * 1024, 'a') + "\"}", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ManifestEncode, WritesBackTheSameRecord)
{
    for (const UpdateManifest &manifest : {minimal(), full()})
        EXPECT_EQ(UpdateManifest::decode(manifest.encode()), manifest);
    // Decoding reads a null as absent, so the comparison above would also accept a written null;
    // this shows that the key is left out.
    EXPECT_FALSE(minimal().encode().contains("build"));
}

} // namespace
