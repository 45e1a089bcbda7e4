/*
 * Builds the settings panel and writes what the user enters into the block's model. The
 * constructor stacks a fixed header over a scrolling column of three sections, whose build methods
 * keep the controls needed later in members. An edit takes a fresh copy of the model with get,
 * changes one property and passes the whole copy to set, so changes made elsewhere to the other
 * properties are kept. The size fields are filled on the first show and after a submit. The lock
 * button changes only m_aspectRatioLocked, which the next submit reads.
 */
#include "Images/ImageCustomizationView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int fieldWidth = 70;
constexpr int iconSide = 12;

QFont adjustedFont(const QFont &base, qreal pointDelta, bool bold = false)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1; its size is left alone and only the weight
    // is set. Otherwise the result is never below 6: a base of 7 with a delta of -2 gives 6, not
    // 5.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(font.pointSizeF() + pointDelta, 6.0));
    font.setBold(bold);
    return font;
}

QColor secondaryColour(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

/// A caption in the secondary colour, pointDelta points off the panel's font.
QLabel *caption(const QString &text, QWidget *panel, qreal pointDelta)
{
    // The new label has no parent yet, so its font and colour are taken from the panel. It gets a
    // parent widget once its layout is installed on one.
    auto *label = new QLabel(text);
    label->setFont(adjustedFont(panel->font(), pointDelta));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(panel));
    label->setPalette(palette);
    return label;
}

QLabel *sectionTitle(const QString &text, QWidget *panel)
{
    return caption(text, panel, -1);
}

QLabel *smallCaption(const QString &text, QWidget *panel)
{
    return caption(text, panel, -2);
}

QPixmap iconCanvas(int side)
{
    // Twice the pixels at a device pixel ratio of 2 keep the icon sharp on dense screens, while
    // drawing still uses coordinates from 0 to side: a side of 12 gives 24 x 24 pixels.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

/// A padlock, its shackle closed or swung open.
QIcon lockIcon(bool locked, const QColor &colour)
{
    QPixmap pixmap = iconCanvas(iconSide);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4));
    const QRectF shackle = locked ? QRectF(3.5, 1, 5, 7) : QRectF(6.5, 0, 5, 7);
    // Angles count in sixteenths of a degree, so this draws the upper half of the ellipse, from
    // its right end round to its left. In the closed lock the legs then run down from y 4.5 to 6,
    // just into the body that begins at 5.5.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), 6));
    if (locked)
        painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 5.5, 8, 6), 1.2, 1.2);
    return QIcon(pixmap);
}

/// A filled circle with a cross cut out of it.
QIcon closeIcon(const QColor &colour)
{
    constexpr int side = 16;
    QPixmap pixmap = iconCanvas(side);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    // Clear mode makes the pixels under the strokes transparent, so the pen's black never shows
    // and the background appears through the cross.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return QIcon(pixmap);
}

QToolButton *plainButton(QWidget *panel)
{
    auto *button = new QToolButton(panel);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

QLineEdit *sizeField(const QString &placeholder, const QString &name)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(fieldWidth);
    return field;
}

/// A caption and its field, 4 points apart.
QLayout *captionedField(QLabel *label, QLineEdit *field)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(label);
    row->addWidget(field);
    return row;
}

QVBoxLayout *section()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    return column;
}
} // namespace

// Both functions of the binding must be filled: the build methods call get during construction,
// and an empty std::function throws std::bad_function_call when called.
ImageCustomizationView::ImageCustomizationView(ImageModelBinding model, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setSpacing(16);
    sections->addLayout(buildSizeSection());
    sections->addLayout(buildCornerRadiusSection());
    sections->addLayout(buildAltTextSection());
    sections->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport instead of keeping its own size hint,
    // which matters because there is no horizontal bar to scroll with.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    layout->addWidget(scroll);
}

QWidget *ImageCustomizationView::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    // Only the bottom margin is replaced; the style's values stay on the other sides.
    const QMargins defaults = row->contentsMargins();
    row->setContentsMargins(defaults.left(), defaults.top(), defaults.right(), 12);
    auto *title = new QLabel(QStringLiteral("Image Settings"));
    title->setFont(adjustedFont(font(), 0, true));
    row->addWidget(title);
    row->addStretch();
    QToolButton *close = plainButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(closeIcon(secondaryColour(this)));
    connect(close, &QToolButton::clicked, this, &ImageCustomizationView::dismissRequested);
    row->addWidget(close);
    return header;
}

QLayout *ImageCustomizationView::buildSizeSection()
{
    QVBoxLayout *column = section();
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionTitle(QStringLiteral("Size"), this));
    titleRow->addStretch();
    m_lockButton = plainButton(this);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    m_lockButton->setIconSize(QSize(iconSide, iconSide));
    // The click goes through the property's setter, so the icon, the tooltip and the change signal
    // follow in the same way as for a change made from code.
    connect(m_lockButton, &QToolButton::clicked, this, [this] { setAspectRatioLocked(!m_aspectRatioLocked); });
    updateLockButton();
    titleRow->addWidget(m_lockButton);
    column->addLayout(titleRow);

    m_widthField = sizeField(QStringLiteral("Width"), QStringLiteral("widthField"));
    m_heightField = sizeField(QStringLiteral("Height"), QStringLiteral("heightField"));
    // Typing alone writes nothing to the model; that takes Return or a call to applyWidth or
    // applyHeight.
    connect(m_widthField, &QLineEdit::returnPressed, this, &ImageCustomizationView::applyWidth);
    connect(m_heightField, &QLineEdit::returnPressed, this, &ImageCustomizationView::applyHeight);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addLayout(captionedField(smallCaption(QStringLiteral("W"), this), m_widthField));
    fields->addLayout(captionedField(smallCaption(QStringLiteral("H"), this), m_heightField));
    fields->addStretch();
    column->addLayout(fields);
    return column;
}

QLayout *ImageCustomizationView::buildCornerRadiusSection()
{
    const double radius = m_model.get().cornerRadius;
    QVBoxLayout *column = section();
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionTitle(QStringLiteral("Corner Radius"), this));
    titleRow->addStretch();
    m_cornerRadiusLabel = smallCaption(ImageSizeEntry::wholeNumberText(radius), this);
    m_cornerRadiusLabel->setObjectName(QStringLiteral("cornerRadiusLabel"));
    m_cornerRadiusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for two digits, so that the title row does not shift as the value changes.
    m_cornerRadiusLabel->setMinimumWidth(m_cornerRadiusLabel->fontMetrics().horizontalAdvance(QStringLiteral("00")));
    titleRow->addWidget(m_cornerRadiusLabel);
    column->addLayout(titleRow);

    m_cornerRadiusSlider = new QSlider(Qt::Horizontal);
    m_cornerRadiusSlider->setObjectName(QStringLiteral("cornerRadiusSlider"));
    m_cornerRadiusSlider->setRange(int(ImageAttachmentModel::cornerRadiusRange.lowerBound),
                                   int(ImageAttachmentModel::cornerRadiusRange.upperBound));
    m_cornerRadiusSlider->setSingleStep(1);
    m_cornerRadiusSlider->setPageStep(1);
    // Set before valueChanged is connected, so that opening the panel writes nothing back even
    // when the slider cannot hold the exact value: a radius of 7.5 rounds to 8 here, and the model
    // keeps 7.5 until the user moves the slider.
    m_cornerRadiusSlider->setValue(int(std::lround(radius)));
    // A drag is written once, when the slider is let go, so that it is one undo step; its label follows the drag.
    m_cornerRadiusSlider->setTracking(false);
    connect(m_cornerRadiusSlider, &QSlider::sliderMoved, this,
            [this](int radius) { m_cornerRadiusLabel->setText(ImageSizeEntry::wholeNumberText(radius)); });
    // With tracking off, keyboard steps still arrive here at once, each as its own write.
    connect(m_cornerRadiusSlider, &QSlider::valueChanged, this, &ImageCustomizationView::writeCornerRadius);
    column->addWidget(m_cornerRadiusSlider);
    return column;
}

QLayout *ImageCustomizationView::buildAltTextSection()
{
    QVBoxLayout *column = section();
    column->addWidget(sectionTitle(QStringLiteral("Alt Text"), this));
    m_altTextField = new QLineEdit(m_model.get().altText);
    m_altTextField->setObjectName(QStringLiteral("altTextField"));
    m_altTextField->setPlaceholderText(QStringLiteral("Image description for accessibility"));
    // textEdited reports the user's edits only and stays silent when code sets the text.
    connect(m_altTextField, &QLineEdit::textEdited, this, &ImageCustomizationView::writeAltText);
    column->addWidget(m_altTextField);
    return column;
}

void ImageCustomizationView::setAspectRatioLocked(bool locked)
{
    if (m_aspectRatioLocked == locked)
        return;
    m_aspectRatioLocked = locked;
    updateLockButton();
    Q_EMIT aspectRatioLockedChanged(locked);
}

void ImageCustomizationView::updateLockButton()
{
    const QColor colour = m_aspectRatioLocked ? palette().color(QPalette::Highlight) : secondaryColour(this);
    m_lockButton->setIcon(lockIcon(m_aspectRatioLocked, colour));
    m_lockButton->setToolTip(m_aspectRatioLocked ? QStringLiteral("Aspect ratio locked")
                                                 : QStringLiteral("Aspect ratio unlocked"));
}

void ImageCustomizationView::applyWidth()
{
    apply(ImageSizeEntry::Field::width);
}

void ImageCustomizationView::applyHeight()
{
    apply(ImageSizeEntry::Field::height);
}

// Submits one field. ImageSizeEntry::submit gets both texts, the model and the lock, and answers
// with an optional size and the texts to show. Without a size the model is left alone, but both
// fields are still rewritten.
void ImageCustomizationView::apply(ImageSizeEntry::Field field)
{
    ImageAttachmentModel model = m_model.get();
    const QString text = field == ImageSizeEntry::Field::width ? m_widthField->text() : m_heightField->text();
    const ImageSizeEntry::Outcome outcome =
        ImageSizeEntry::submit(field, text, model, m_aspectRatioLocked, m_widthField->text(), m_heightField->text());
    if (outcome.size) {
        model.size = *outcome.size;
        m_model.set(model);
    }
    // setText does not emit returnPressed, so this starts no further submit.
    m_widthField->setText(outcome.widthText);
    m_heightField->setText(outcome.heightText);
}

void ImageCustomizationView::writeCornerRadius(int radius)
{
    ImageAttachmentModel model = m_model.get();
    model.cornerRadius = radius;
    m_model.set(model);
    // Keyboard steps emit no sliderMoved, so the label has to be set here too.
    m_cornerRadiusLabel->setText(ImageSizeEntry::wholeNumberText(radius));
}

void ImageCustomizationView::writeAltText(const QString &text)
{
    ImageAttachmentModel model = m_model.get();
    model.altText = text;
    m_model.set(model);
}

void ImageCustomizationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, and filling the fields again would wipe out entries not
    // yet submitted. A size changed elsewhere after the first show is therefore not picked up
    // here.
    if (m_fieldsFilled)
        return;
    m_fieldsFilled = true;
    const QSizeF size = m_model.get().size;
    m_widthField->setText(ImageSizeEntry::wholeNumberText(size.width()));
    m_heightField->setText(ImageSizeEntry::wholeNumberText(size.height()));
}
