/*
 * Drives the customization panel through its child widgets with simulated keys, clicks and slider
 * moves, and checks what reaches the model behind it. The panel reads and writes only through the
 * two functions of the fixture's binding: a write replaces the fixture's model and raises a
 * counter, so the tests can tell when a change is written as well as what it holds. Sizes are
 * written on Return, alt text on each typed character, and the corner radius on a step or at the
 * end of a drag.
 */
#include "Images/ImageCustomizationView.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

/// A panel over a host's model (400 by 300 of a 1000 by 500 picture), recording every write.
class ImagePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shown size (ratio 4 to 3) and the picture's own size (ratio 2) differ on purpose, so
        // a following side tells which ratio was used.
        model = ImageAttachmentModel(Uuid::random(), QStringLiteral("kg1"), QSizeF(400, 300), QSizeF(1000, 500),
                                     QPointF(0, 0), 8, QStringLiteral("A harbour"), QDateTime());
        // Reads the member on each call rather than a copy taken here, so the panel sees its own
        // writes.
        const auto read = [this] { return model; };
        const auto write = [this](const ImageAttachmentModel &written) {
            model = written;
            ++writes;
        };
        panel = std::make_unique<ImageCustomizationView>(ImageModelBinding{read, write});
        panel->show();
    }

    template <typename T>
    T *part(const char *name) const
    {
        // Object name and widget type must both match for a child to be found.
        T *found = panel->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// Types the text into the field in place of what it holds, then presses Return.
    void submit(const char *fieldName, const QString &text)
    {
        auto *field = part<QLineEdit>(fieldName);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QString text(const char *fieldName) const { return part<QLineEdit>(fieldName)->text(); }

    ImageAttachmentModel model;
    int writes = 0;
    // Declared last and so destroyed first: the binding's functions point into this fixture and
    // use the model and the counter.
    std::unique_ptr<ImageCustomizationView> panel;
};

TEST_F(ImagePanelTest, opensLockedWithTheFieldsFilledFromTheModel)
{
    EXPECT_EQ(panel->size(), QSize(280, 300));
    EXPECT_TRUE(panel->isAspectRatioLocked());
    EXPECT_EQ(text("widthField"), QStringLiteral("400"));
    EXPECT_EQ(text("heightField"), QStringLiteral("300"));
    EXPECT_EQ(part<QSlider>("cornerRadiusSlider")->value(), 8);
    EXPECT_EQ(part<QLabel>("cornerRadiusLabel")->text(), QStringLiteral("8"));
    EXPECT_EQ(text("altTextField"), QStringLiteral("A harbour"));
    // Filling the fields from the model must not count as an edit.
    EXPECT_EQ(writes, 0);
}

TEST_F(ImagePanelTest, aSizeIsWrittenWhenItsFieldIsSubmittedNotWhileTyping)
{
    auto *width = part<QLineEdit>("widthField");
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("250"));
    EXPECT_EQ(writes, 0);

    QTest::keyClick(width, Qt::Key_Return);

    EXPECT_EQ(writes, 1);
    // The height comes from the picture's ratio: 250 / (1000 / 500) = 125. The shown 400 by 300
    // would have given 187.5.
    EXPECT_EQ(model.size, QSizeF(250, 125));
    EXPECT_EQ(text("heightField"), QStringLiteral("125"));
}

TEST_F(ImagePanelTest, theLockDecidesWhetherTheOtherSideFollows)
{
    auto *lock = part<QToolButton>("lockButton");
    QSignalSpy lockChanges(panel.get(), &ImageCustomizationView::aspectRatioLockedChanged);
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Aspect ratio locked"));

    lock->click();
    EXPECT_FALSE(panel->isAspectRatioLocked());
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Aspect ratio unlocked"));
    // With the lock open, only the submitted side changes and the width stays at 400.
    submit("heightField", QStringLiteral("80"));
    EXPECT_EQ(model.size, QSizeF(400, 80));
    EXPECT_EQ(text("widthField"), QStringLiteral("400"));

    lock->click();
    // Locked again, the height leads: 100 * 2 = 200 for the width.
    submit("heightField", QStringLiteral("100"));
    EXPECT_EQ(model.size, QSizeF(200, 100));
    EXPECT_EQ(text("widthField"), QStringLiteral("200"));
    EXPECT_EQ(lockChanges.size(), 2);
}

TEST_F(ImagePanelTest, aSubmissionThatIsNoSizeWritesNothingAndRefillsTheField)
{
    // One panel serves the whole loop: a refused text leaves the model alone, so each round starts
    // from 400 again.
    for (const QString &typed :
         {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-20"), QStringLiteral(" 250")}) {
        SCOPED_TRACE(typed.toStdString());
        submit("widthField", typed);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(text("widthField"), QStringLiteral("400"));
    }
}

TEST_F(ImagePanelTest, theSliderWritesTheCornerRadiusOnEveryStep)
{
    auto *slider = part<QSlider>("cornerRadiusSlider");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 24);

    slider->setValue(12);
    EXPECT_EQ(model.cornerRadius, 12);
    EXPECT_EQ(part<QLabel>("cornerRadiusLabel")->text(), QStringLiteral("12"));

    slider->setFocus();
    // The key moves the slider by one step, 12 to 13, and is the second write after setValue.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(model.cornerRadius, 13);
    EXPECT_EQ(writes, 2);
}

TEST_F(ImagePanelTest, aDragOfTheSliderIsWrittenOnceWhenLetGo)
{
    auto *slider = part<QSlider>("cornerRadiusSlider");

    // Stands for a held handle: the positions that follow move the label but write nothing until
    // the handle is let go.
    slider->setSliderDown(true);
    for (const int radius : {9, 10, 11, 12})
        slider->setSliderPosition(radius);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(part<QLabel>("cornerRadiusLabel")->text(), QStringLiteral("12"));

    slider->setSliderDown(false);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(model.cornerRadius, 12);
}

TEST_F(ImagePanelTest, theAltTextIsWrittenOnEveryEdit)
{
    auto *altText = part<QLineEdit>("altTextField");
    // Puts the cursor behind the text without selecting it, so the typing is appended.
    altText->end(false);

    QTest::keyClicks(altText, QStringLiteral(" at dusk"));

    EXPECT_EQ(model.altText, QStringLiteral("A harbour at dusk"));
    // One write for each of the eight characters of " at dusk", spaces included.
    EXPECT_EQ(writes, 8);
    EXPECT_EQ(model.size, QSizeF(400, 300)); // the rest of the model is left as it was
}

TEST_F(ImagePanelTest, theCloseButtonAsksToDismiss)
{
    QSignalSpy dismissals(panel.get(), &ImageCustomizationView::dismissRequested);

    part<QToolButton>("closeButton")->click();

    EXPECT_EQ(dismissals.size(), 1);
}
