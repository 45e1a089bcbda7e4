/*
 * Builds a fixed-size dialog from a header, a name card, a colour card and a button row, and hands
 * the result to the folder service. The look depends on two pieces of state, the name field's text
 * and m_selectedColor, and updateLook derives the header mark, the swatch marks and the save
 * button from them. Typing and choosing another colour both end there, so these parts stay in
 * step. The save button and Return in the name field share one path, save, which checks the name
 * itself before it writes.
 */
#include "app/window/FolderEditorSheet.h"

#include "Components/KorvexTokens.h"
#include "Models/Folder.h"
#include "app/state/FolderService.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int swatchSize = 40;
constexpr int swatchColumns = 5;
constexpr int headerIconSize = 48;
constexpr int buttonHeight = 44;
// The chosen circle grows from 40 to 40 * 1.1 = 44 pixels.
constexpr qreal selectedScale = 1.1;

QString capitalised(const QString &text)
{
    // The empty case is handled apart because first(1) needs at least one character.
    return text.isEmpty() ? text : text.first(1).toUpper() + text.sliced(1);
}

/// One colour of the picker: a filled circle, with a white ring and tick when it is the chosen one.
class ColorSwatch : public QAbstractButton
{
public:
    ColorSwatch(FolderColor color, QWidget *parent) : QAbstractButton(parent), m_color(color)
    {
        setAccessibleName(capitalised(rawValue(color)));
        // Every swatch takes the room of the chosen size from the start, so choosing one only
        // repaints it and the grid around it does not move.
        setFixedSize(qCeil(swatchSize * selectedScale), qCeil(swatchSize * selectedScale));
        setCursor(Qt::PointingHandCursor);
    }

    FolderColor color() const { return m_color; }
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal diameter = m_chosen ? swatchSize * selectedScale : swatchSize;
        QRectF circle(0, 0, diameter, diameter);
        circle.moveCenter(QRectF(rect()).center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorValue(m_color));
        painter.drawEllipse(circle);
        if (!m_chosen)
            return;
        const qreal ring = 2.5 * selectedScale;
        // Ring and tick share one colour, which korvexTextColor derives from the fill they are
        // drawn on.
        const QColor mark = korvexTextColor(colorValue(m_color));
        painter.setPen(QPen(mark, ring));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on the outline it draws. Moving the outline inwards by half the ring's
        // width (2.75 / 2) keeps the whole ring inside the filled circle.
        painter.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        const QPointF c = circle.center();
        // The tick is sized from the circle: a diameter of 44 gives r = 5.5. It starts 5.5 left of
        // the centre, dips 3.85 below it and ends 5.5 to the right and 3.3 above, since y grows
        // downwards.
        const qreal r = diameter / 8;
        painter.setPen(QPen(mark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(
            QPolygonF{{c.x() - r, c.y()}, {c.x() - r / 3, c.y() + r * 0.7}, {c.x() + r, c.y() - r * 0.6}});
    }

private:
    FolderColor m_color;
    bool m_chosen = false;
};

/// The header's folder mark, drawn in the chosen colour.
QPixmap folderMark(const QColor &color, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels, 96 by 96 at a ratio of 2. Setting the ratio on it
    // lets the drawing below keep to the 48 by 48 logical coordinates and stay sharp.
    QPixmap pixmap(QSize(headerIconSize, headerIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(4, 8, 20, 8), 3, 3);
    path.addRoundedRect(QRectF(4, 12, 40, 28), 5, 5);
    painter.fillPath(path.simplified(), color);
    return pixmap;
}

QWidget *card(const QString &label, QLayout *content, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("folderCard"));
    // The rule names the frame by its object name, so the labels and fields inside do not take on
    // the card's background and corners.
    frame->setStyleSheet(QStringLiteral("#folderCard { border-radius: 24px; background: palette(alternate-base); }"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *title = new QLabel(label, frame);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    // This also makes the frame the parent of the content's widgets, which the callers create
    // under the sheet.
    layout->addLayout(content);
    return frame;
}

bool isBlank(QChar c)
{
    // The category takes in other space characters too, such as the no-break space, but not line
    // feeds, which are control characters.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

FolderEditorSheet::FolderEditorSheet(FolderService &folders, Folder *folder, const QUuid &parentFolderId,
                                     QWidget *parent)
    : QDialog(parent)
    , m_folders(folders)
    , m_folder(folder)
    , m_parentFolderId(parentFolderId)
    , m_selectedColor(folder ? folder->color() : FolderColor::indigo)
{
    // Must come before makeHeader, which copies the window title into the visible heading.
    setWindowTitle(folder ? QStringLiteral("Edit Folder") : QStringLiteral("New Folder"));
    // A sheet over its window: no minimise or maximise, placed over the window's centre by the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(sheetWidth, sheetHeight);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 32);
    column->setSpacing(32);
    column->addWidget(makeHeader());
    auto *form = new QVBoxLayout;
    form->setSpacing(16);
    form->addWidget(makeNameCard());
    form->addWidget(makeColorCard());
    form->addWidget(makeButtons());
    column->addLayout(form);
    column->addStretch();
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // By now the cards and buttons exist. The name is filled in before textChanged is connected,
    // so the first updateLook is the explicit call below, which a new folder's empty name needs as
    // well.
    m_nameField->setText(folder ? folder->name() : QString());
    connect(m_nameField, &QLineEdit::textChanged, this, &FolderEditorSheet::updateLook);
    // Return in the name field creates or saves, as the button does; a blank name does nothing.
    connect(m_nameField, &QLineEdit::returnPressed, this, &FolderEditorSheet::save);
    updateLook();
}

void FolderEditorSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The field can take the focus once the dialog is being shown, so the user can type at once.
    m_nameField->setFocus(Qt::OtherFocusReason);
}

QString FolderEditorSheet::trimmedName(const QString &name)
{
    // The kept part is [start, end). For a space, a tab, "Notes" and a space, start stops at 2 and
    // end at 7, which gives the five characters of "Notes". For a wholly blank name start reaches
    // end, the second loop does not run and the result is empty.
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && isBlank(name[start]))
        ++start;
    while (end > start && isBlank(name[end - 1]))
        --end;
    return name.sliced(start, end - start);
}

void FolderEditorSheet::setSelectedColor(FolderColor color)
{
    // Choosing the current colour again neither redraws nor signals.
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    // The look is brought up to date before the signal, so its receivers find the sheet already
    // showing the new colour.
    updateLook();
    Q_EMIT selectedColorChanged(color);
}

void FolderEditorSheet::save()
{
    const QString name = trimmedName(m_nameField->text());
    // Disabling the button is not enough: Return in the name field gets here without it.
    if (name.isEmpty())
        return;
    if (m_folder)
        m_folders.updateFolder(m_folder, name, m_selectedColor);
    else
        m_folders.createFolder(name, m_selectedColor, m_parentFolderId);
    accept();
}

QWidget *FolderEditorSheet::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 32, 0, 0);
    layout->setSpacing(16);
    // The label stays without a picture until the constructor's closing updateLook draws the
    // folder mark.
    m_icon = new QLabel(header);
    m_icon->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(windowTitle(), header);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(m_icon);
    layout->addWidget(title);
    return header;
}

QWidget *FolderEditorSheet::makeNameCard()
{
    m_nameField = new QLineEdit(this);
    m_nameField->setPlaceholderText(QStringLiteral("Folder Name"));
    m_nameField->setTextMargins(14, 10, 14, 10);
    auto *layout = new QVBoxLayout;
    layout->addWidget(m_nameField);
    return card(QStringLiteral("Name"), layout, this);
}

QWidget *FolderEditorSheet::makeColorCard()
{
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(16);
    grid->setContentsMargins(0, 8, 0, 8);
    const QList<FolderColor> &colors = allFolderColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto *swatch = new ColorSwatch(colors[i], this);
        // The colour is captured by value, as the click comes long after the loop has ended.
        connect(swatch, &QAbstractButton::clicked, this, [this, color = colors[i]] { setSelectedColor(color); });
        // Fills the rows from the left, five to a row: index 7 lands in row 7 / 5 = 1, column 7 %
        // 5 = 2.
        grid->addWidget(swatch, i / swatchColumns, i % swatchColumns, Qt::AlignCenter);
        // The list holds plain QWidget pointers because ColorSwatch is known only in this source
        // file. updateLook casts them back unchecked, so nothing but a ColorSwatch may be added.
        m_swatches.append(swatch);
    }
    return card(QStringLiteral("Color"), grid, this);
}

QWidget *FolderEditorSheet::makeButtons()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(16);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), row);
    m_saveButton = new QPushButton(m_folder ? QStringLiteral("Save") : QStringLiteral("Create"), row);
    for (QPushButton *button : {m_cancelButton, m_saveButton}) {
        // Return in the name field ends editing and does nothing else: no button is the default.
        button->setAutoDefault(false);
        // A QDialog clicks its default button on Return. Without one, Return in the name field
        // acts through the returnPressed connection alone.
        button->setDefault(false);
        button->setFixedHeight(buttonHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &FolderEditorSheet::save);
    return row;
}

void FolderEditorSheet::updateLook()
{
    const QColor color = colorValue(m_selectedColor);
    // The mark is drawn anew on each call, with the current colour and the screen's current pixel
    // ratio.
    m_icon->setPixmap(folderMark(color, devicePixelRatioF()));
    for (QWidget *widget : std::as_const(m_swatches)) {
        auto *swatch = static_cast<ColorSwatch *>(widget);
        swatch->setChosen(swatch->color() == m_selectedColor);
    }
    // Uses the same trimming as save, so the button is enabled exactly when save would accept the
    // name.
    const bool nameless = trimmedName(m_nameField->text()).isEmpty();
    m_saveButton->setEnabled(!nameless);
    // While the name is blank the button turns grey instead of showing the chosen colour, and its
    // text colour is derived from whichever fill is used.
    const QColor fill = nameless ? QColor(Qt::gray) : color;
    const QColor text = korvexTextColor(fill);
    QPalette palette = m_saveButton->palette();
    palette.setColor(QPalette::ButtonText, text);
    m_saveButton->setPalette(palette);
    // A radius of half the height, 44 / 2 = 22, rounds the button's ends into half circles.
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: %3px; "
                                               "font-weight: 600; }")
                                    .arg(fill.name(), text.name())
                                    .arg(buttonHeight / 2));
    m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { border-radius: %1px; }").arg(buttonHeight / 2));
}
