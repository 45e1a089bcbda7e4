/*
 * Runs TexHelper with real processes and checks what arrives through its finished signal: an SVG
 * for valid TeX, a message for malformed TeX, and a failure when the process is too slow, is
 * killed or cannot do its work. Answers collects these signals, so a test calls typeset(), waits
 * for that request and then inspects the result. The corpus shares one helper between its cases,
 * while tests that disturb a helper create their own. Tests that need Node.js or the npm packages
 * skip themselves where these are missing. The last test changes an environment variable of the
 * whole process and restores it.
 */
#include "Equations/EquationImage.h"
#include "Equations/LaTeXRenderer.h"
#include "Equations/TexHelper.h"

#include "Equations/support/FakeTypesetter.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSvgRenderer>

#include <csignal>
#include <memory>

#include <sys/types.h>

namespace {
using namespace std::chrono_literals;

/// Why the real helper cannot run here; empty when it can. scripts/setup installs what it needs.
QString helperMissing()
{
    const TexHelperSettings settings = TexHelper::defaultSettings();
    // The default settings leave the program empty when no Node.js was found.
    if (settings.program.isEmpty())
        return QStringLiteral("Node.js is not installed");
    // The packages are looked up beside the script, so a script path set through the environment
    // moves this check along with it.
    const QDir folder = QFileInfo(TexHelper::scriptPath()).dir();
    if (!folder.exists(QStringLiteral("node_modules/mathjax-full/package.json")))
        return QStringLiteral("the npm packages of %1 are missing: run scripts/setup").arg(folder.path());
    return {};
}

/// Collects the helper's answers by TeX.
class Answers
{
public:
    // The connection lasts as long as the typesetter, and its handler writes into this object.
    // Create it before the first request, and let no answer arrive once it is gone.
    explicit Answers(TexTypesetter *typesetter)
    {
        QObject::connect(typesetter, &TexTypesetter::finished, typesetter,
                         [this](const TexRequest &request, const TexResult &result) {
                             m_results.append({request, result});
                         });
    }
    /// The result for the request, waiting for it.
    std::optional<TexResult> waitFor(const TexRequest &request, std::chrono::milliseconds limit = 30s)
    {
        // Answers come from another process, so they can only arrive while this waits. The
        // generous default limit leaves time for Node.js to start.
        waitUntil([&] { return find(request).has_value(); }, limit);
        // Empty when the limit passed without an answer, so callers assert on it before they read
        // the result.
        return find(request);
    }
    // In the order of arrival, which lets a test check the order of answers.
    const QList<std::pair<TexRequest, TexResult>> &all() const { return m_results; }

private:
    std::optional<TexResult> find(const TexRequest &request) const
    {
        // The first match wins: if the same TeX is typeset twice in the same style, the older
        // result is returned for both.
        for (const auto &[asked, result] : m_results) {
            if (asked == request)
                return result;
        }
        return std::nullopt;
    }

    QList<std::pair<TexRequest, TexResult>> m_results;
};

/// A matrix that keeps MathJax busy for several seconds, well past the limits the tests set.
QString slowTex()
{
    // 90 rows of 90 cells make 8100 subscripted entries. The text is the same on every call, so a
    // test can call this again to name the request it is waiting for.
    QStringList rows;
    for (int row = 0; row < 90; ++row) {
        QStringList cells;
        for (int column = 0; column < 90; ++column)
            cells.append(QStringLiteral("x_{%1}").arg(column));
        rows.append(cells.join(u'&'));
    }
    return QStringLiteral("\\begin{matrix}") + rows.join(QStringLiteral("\\\\")) + QStringLiteral("\\end{matrix}");
}

/// A long formula that is still valid.
QString longTex(int terms)
{
    // With 2 terms this gives \frac{a_{0}}{b} + \frac{a_{1}}{b}. With the 400 terms used below it
    // comes to 7887 characters, well above 5 KiB (5120).
    QStringList parts;
    for (int i = 0; i < terms; ++i)
        parts.append(QStringLiteral("\\frac{a_{%1}}{b}").arg(i));
    return parts.join(QStringLiteral(" + "));
}

// The size in the SVG's own units, independent of any font size, so two results can be compared
// directly.
QRectF viewBox(const QString &svg)
{
    return QSvgRenderer(svg.toUtf8()).viewBoxF();
}

// One piece of TeX with its expected outcome. The message is left empty for valid TeX, where it is
// not compared.
struct CorpusCase
{
    const char *name;
    QString tex;
    bool display;
    TexResult::Outcome outcome;
    /// Part of the error message for rejected TeX.
    QString message;
};

void PrintTo(const CorpusCase &row, std::ostream *out)
{
    *out << row.name;
}

/// Every case of the corpus goes to one helper, shared by the suite, all at once: they are answered one by one.
class HelperCorpus : public ::testing::TestWithParam<CorpusCase>
{
protected:
    // Runs once before the first case, so Node.js does not have to start again for each of them.
    static void SetUpTestSuite()
    {
        // Both pointers then stay null, which is harmless because SetUp() skips each case before
        // its body could use them.
        if (!helperMissing().isEmpty())
            return;
        helper = new TexHelper();
        answers = new Answers(helper);
    }
    // If the suite was skipped both pointers are null, and deleting null does nothing.
    static void TearDownTestSuite()
    {
        delete answers;
        delete helper;
        answers = nullptr;
        helper = nullptr;
    }
    // A skip in SetUp() keeps the test body from running. In SetUpTestSuite() there is no single
    // test to skip, so the check is repeated here.
    void SetUp() override
    {
        if (const QString missing = helperMissing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }

    static inline TexHelper *helper = nullptr;
    static inline Answers *answers = nullptr;
};

TEST_P(HelperCorpus, TypesetsValidTexAndRejectsMalformedTex)
{
    const CorpusCase &row = GetParam();
    // Results of earlier cases stay in the shared collection, so each row needs its own
    // combination of TeX and style. A repeated one would be given the earlier answer.
    helper->typeset({row.tex, row.display});
    const std::optional<TexResult> result = answers->waitFor({row.tex, row.display});
    ASSERT_TRUE(result) << "no answer";
    // The text is the SVG or the error message, so a wrong outcome shows its cause in the test
    // log.
    EXPECT_EQ(result->outcome, row.outcome) << result->text.toStdString();
    if (row.outcome == TexResult::Outcome::typeset) {
        EXPECT_TRUE(QSvgRenderer(result->text.toUtf8()).isValid());
        // The SVG leaves its colour open, which is what lets one typesetting be drawn in any
        // colour.
        EXPECT_TRUE(result->text.contains(QStringLiteral("currentColor")));
    } else {
        // Only a part of the message is compared, without regard to case, so the rest of MathJax's
        // wording may differ.
        EXPECT_TRUE(result->text.contains(row.message, Qt::CaseInsensitive)) << result->text.toStdString();
    }
}

// The rows fall into three groups: valid TeX, including quotes, line feeds and non-ASCII text that
// must reach the helper intact; ordinary mistakes, each with its own message; and commands that
// the helper must not offer, which therefore count as undefined. In the last row \a expands to
// itself, and MathJax gives up at its limit on macro substitutions. That makes it a TeX error and
// not a timeout.
INSTANTIATE_TEST_SUITE_P(
    Corpus, HelperCorpus,
    ::testing::Values(
        CorpusCase{"Fraction", QStringLiteral("\\frac{a}{b}"), false, TexResult::Outcome::typeset, QString()},
        CorpusCase{"Pythagoras", QStringLiteral("x^2 + y^2 = z^2"), false, TexResult::Outcome::typeset, QString()},
        CorpusCase{"DisplaySum", QStringLiteral("\\sum_{i=1}^{n} i"), true, TexResult::Outcome::typeset, QString()},
        CorpusCase{"AmsEnvironment", QStringLiteral("\\begin{pmatrix} 1 & 0 \\\\ 0 & 1 \\end{pmatrix}"), false,
                   TexResult::Outcome::typeset, QString()},
        CorpusCase{"NonAsciiAndText", QStringLiteral("\\text{naïve} + α ≤ β"), false, TexResult::Outcome::typeset,
                   QString()},
        CorpusCase{"QuotesBackslashesAndLineFeeds", QStringLiteral("a \"b\" \\\\ c\n+ d\r\n\t"), false,
                   TexResult::Outcome::typeset, QString()},
        // Longer than MathJax's default buffer of 5 KiB, which a macro (\iff) would otherwise overrun.
        CorpusCase{"VeryLong", QStringLiteral("a \\iff ") + longTex(400), false, TexResult::Outcome::typeset,
                   QString()},
        CorpusCase{"MissingSuperscript", QStringLiteral("x^"), false, TexResult::Outcome::texError,
                   QStringLiteral("superscript")},
        CorpusCase{"MissingArgument", QStringLiteral("\\frac{a}"), false, TexResult::Outcome::texError,
                   QStringLiteral("argument")},
        CorpusCase{"UndefinedCommand", QStringLiteral("\\nosuchcommand{x}"), false, TexResult::Outcome::texError,
                   QStringLiteral("Undefined control sequence")},
        CorpusCase{"UnbalancedBraces", QStringLiteral("{x"), false, TexResult::Outcome::texError,
                   QStringLiteral("close brace")},
        CorpusCase{"UnbalancedLeft", QStringLiteral("\\left( x"), false, TexResult::Outcome::texError,
                   QStringLiteral("\\right")},
        CorpusCase{"NoPackageLoading", QStringLiteral("\\require{html}"), false, TexResult::Outcome::texError,
                   QStringLiteral("Undefined control sequence")},
        CorpusCase{"NoLinks", QStringLiteral("\\href{file:///etc/passwd}{x}"), false, TexResult::Outcome::texError,
                   QStringLiteral("Undefined control sequence")},
        CorpusCase{"NoOptionChanges", QStringLiteral("\\setOptions[tex]{maxBuffer=1}x"), false,
                   TexResult::Outcome::texError, QStringLiteral("Undefined control sequence")},
        CorpusCase{"EndlessMacro", QStringLiteral("\\def\\a{\\a}\\a"), false, TexResult::Outcome::texError,
                   QStringLiteral("maximum macro substitution")}),
    [](const ::testing::TestParamInfo<CorpusCase> &info) { return std::string(info.param.name); });

/// A helper of its own per test, for the cases that stop it.
class HelperTest : public ::testing::Test
{
protected:
    // Only checks the requirements. The tests create the helper themselves, because some need
    // other settings and some end its process.
    void SetUp() override
    {
        if (const QString missing = helperMissing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }
};

TEST_F(HelperTest, DisplayStyleIsTallerThanInlineStyle)
{
    TexHelper helper;
    Answers answers(&helper);
    const QString sum = QStringLiteral("\\sum_{i=1}^{n} i");
    // Both requests are sent before the first wait, so the second has to queue. This is what makes
    // the check of the order below meaningful.
    helper.typeset({sum, false});
    helper.typeset({sum, true});
    const auto inlineResult = answers.waitFor({sum, false});
    const auto displayResult = answers.waitFor({sum, true});
    ASSERT_TRUE(inlineResult && displayResult);
    // In display style the limits stand above and below the sum sign, in inline style beside it,
    // so the view box must be taller.
    EXPECT_GT(viewBox(displayResult->text).height(), viewBox(inlineResult->text).height());
    EXPECT_EQ(answers.all().first().first, (TexRequest{sum, false})) << "answered in request order";
}

TEST_F(HelperTest, ARenderPastTheTimeLimitFailsAndTheNextOneGetsANewHelper)
{
    TexHelperSettings settings = TexHelper::defaultSettings();
    // Short enough for the slow matrix to exceed it, yet ample for the single letter that follows.
    settings.renderLimit = 2000ms;
    TexHelper helper(settings);
    Answers answers(&helper);

    helper.typeset({slowTex(), false});
    // Queued behind the slow request, so it is still waiting when the time limit strikes.
    helper.typeset({QStringLiteral("x"), false});
    // The process ID is read only once the helper is at work, so that it belongs to the process
    // that runs into the limit.
    ASSERT_TRUE(waitUntil([&] { return helper.isTypesetting(); }, 30s));
    const qint64 firstHelper = helper.processId();

    const auto slow = answers.waitFor({slowTex(), false});
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->outcome, TexResult::Outcome::failed);
    // The message names the limit that was set, here 2000 ms.
    EXPECT_TRUE(slow->text.contains(QStringLiteral("2000 ms")));

    // This request is not sent again: it has to survive the end of the first process and be
    // answered by the next one.
    const auto next = answers.waitFor({QStringLiteral("x"), false});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->outcome, TexResult::Outcome::typeset);
    // A different ID proves that the overdue process was replaced and not merely left to finish.
    EXPECT_NE(helper.processId(), firstHelper);
}

TEST_F(HelperTest, AHelperKilledMidRunFailsItsRequestAndIsStartedAgain)
{
    TexHelper helper;
    Answers answers(&helper);
    helper.typeset({slowTex(), false});
    // Waiting matters for the kill below too: without a process the ID is 0, and kill() with 0
    // signals the whole process group, including this test.
    ASSERT_TRUE(waitUntil([&] { return helper.isTypesetting(); }, 30s));
    // SIGKILL cannot be caught, so the helper has no chance to answer or tidy up. The failure must
    // come from noticing that the process has ended.
    ASSERT_EQ(::kill(pid_t(helper.processId()), SIGKILL), 0);

    const auto killed = answers.waitFor({slowTex(), false});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->outcome, TexResult::Outcome::failed);
    // With nothing left in the queue no new process is started. The next request does that.
    EXPECT_EQ(helper.processId(), 0);

    helper.typeset({QStringLiteral("y"), false});
    const auto next = answers.waitFor({QStringLiteral("y"), false});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->outcome, TexResult::Outcome::typeset);
}

TEST_F(HelperTest, TheRendererDrawsWhatTheHelperTypesets)
{
    // The real helper takes the place of the fake here, so the whole path from TeX to pixels is
    // covered.
    LaTeXRenderer renderer(new TexHelper());
    QSignalSpy ready(&renderer, &LaTeXRenderer::imageReady);
    const QColor red(255, 0, 0);
    EXPECT_FALSE(renderer.image(QStringLiteral("\\frac{a}{b}"), 18, red)) << "never waits for the helper";
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }, 30s));

    const std::optional<QImage> image = renderer.image(QStringLiteral("\\frac{a}{b}"), 18, red);
    ASSERT_TRUE(image);
    EXPECT_TRUE(inkIsOnly(*image, red));
    // A fraction is taller than it is wide, and taller than one line of 18 points.
    EXPECT_GT(image->height(), image->width());
    EXPECT_GT(image->deviceIndependentSize().height(), EquationImage::emPixels(18));

    // The awaitable form also delivers rejected TeX: the task ends with an image of the source and
    // not with an empty result.
    const std::optional<QImage> rejected = runTask(renderer.imageWhenReady(QStringLiteral("x^"), 18, red), 30s);
    ASSERT_TRUE(rejected) << "rejected TeX shows its source";
    EXPECT_EQ(rejected->size(), EquationImage::ofText(QStringLiteral("$x^$"), 18, red).size());
}

// A way to start a helper that cannot answer. The program name "node" stands for the Node.js found
// on this machine; other values are used as they are.
struct BrokenCase
{
    const char *name;
    QString program;
    QStringList arguments;
};

void PrintTo(const BrokenCase &row, std::ostream *out)
{
    *out << row.name;
}

class BrokenHelper : public ::testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenHelper, EveryRequestFailsAfterTheCallReturns)
{
    const BrokenCase &row = GetParam();
    // Only the row that really starts Node.js depends on it. The others run on machines without it
    // too.
    if (row.program == QStringLiteral("node") && TexHelper::defaultSettings().program.isEmpty())
        GTEST_SKIP() << "Node.js is not installed";
    TexHelperSettings settings;
    settings.program = row.program == QStringLiteral("node") ? TexHelper::defaultSettings().program : row.program;
    settings.arguments = row.arguments;
    TexHelper helper(settings);
    Answers answers(&helper);

    helper.typeset({QStringLiteral("a"), false});
    // A second request shows that a broken helper also fails what is still queued, instead of
    // leaving it unanswered.
    helper.typeset({QStringLiteral("b"), false});
    // Checked before anything waits, so an answer sent from inside typeset() would be caught here.
    // Callers can then rely on not being called back in the middle of their own call.
    EXPECT_TRUE(answers.all().isEmpty()) << "never from within typeset()";
    for (const QString &tex : {QStringLiteral("a"), QStringLiteral("b")}) {
        const auto result = answers.waitFor({tex, false});
        ASSERT_TRUE(result) << tex.toStdString();
        EXPECT_EQ(result->outcome, TexResult::Outcome::failed);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenHelper,
                         ::testing::Values(BrokenCase{"NoNode", QString(), {}},
                                           BrokenCase{"ProgramMissing", QStringLiteral("/nonexistent/node"), {}},
                                           BrokenCase{"ScriptMissing",
                                                      QStringLiteral("node"),
                                                      {QStringLiteral("/nonexistent/tex-to-svg.js")}},
                                           BrokenCase{"ExitsAtOnce", QStringLiteral("/bin/true"), {}}),
                         [](const ::testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.name); });

TEST(TexHelperScript, TheEnvironmentVariableOverridesTheSourceTreeScript)
{
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that follow.
    const QByteArray old = qgetenv(TexHelper::scriptVariable);
    // Removed first, so that a value set on the developer's machine cannot hide the default path.
    qunsetenv(TexHelper::scriptVariable);
    EXPECT_TRUE(TexHelper::scriptPath().endsWith(QStringLiteral("Equations/tex-helper/tex-to-svg.js")));
    EXPECT_TRUE(QFileInfo::exists(TexHelper::scriptPath()));
    qputenv(TexHelper::scriptVariable, "/elsewhere/helper.js");
    // The file need not exist: the path is returned as given. It also shows that the variable is
    // read on each call and not remembered from the calls above.
    EXPECT_EQ(TexHelper::scriptPath(), QStringLiteral("/elsewhere/helper.js"));
    EXPECT_EQ(TexHelper::defaultSettings().arguments, QStringList{QStringLiteral("/elsewhere/helper.js")});
    // A null value means that the variable was not set before, so it is removed again and not set
    // to an empty string.
    if (old.isNull())
        qunsetenv(TexHelper::scriptVariable);
    else
        qputenv(TexHelper::scriptVariable, old);
}
} // namespace
