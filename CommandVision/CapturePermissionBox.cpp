#include "CommandVision/CapturePermissionBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace {
QPushButton *addButton(QMessageBox &box, const char *name, QMessageBox::ButtonRole role)
{
    QPushButton *button = box.addButton(QString::fromUtf8(name), role);
    button->setAccessibleName(QString::fromUtf8(name));
    return button;
}
} // namespace

QCoro::Task<std::optional<bool>> CapturePermissionBox::ask()
{
    QWidget *front = QApplication::activeWindow();
    const QPointer<QMessageBox> box = new QMessageBox(front && front->isVisible() ? front : nullptr);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Screen Capture"));
    box->setText(QStringLiteral("Allow Folivo to capture your screen?"));
    box->setInformativeText(QStringLiteral(
        "To answer questions about what is on your screen, Folivo takes a picture of the window you are working "
        "in and sends it to the language model with your request. You are asked only once."));
    QPushButton *allow = addButton(*box, allowName, QMessageBox::AcceptRole);
    QPushButton *refuse = addButton(*box, refuseName, QMessageBox::RejectRole);
    box->setDefaultButton(refuse);
    // Fires once the box is answered, closed, or gone with the window it stood over.
    std::optional<bool> answer;
    QTimer settled;
    settled.setSingleShot(true);
    QObject::connect(box, &QMessageBox::finished, &settled, [&answer, &settled, box, allow, refuse] {
        const QAbstractButton *clicked = box->clickedButton();
        if (clicked == allow || clicked == refuse)
            answer = clicked == allow;
        settled.start(0);
    });
    QObject::connect(box, &QObject::destroyed, &settled, [&settled] { settled.start(0); });
    box->open();
    co_await qCoro(&settled, &QTimer::timeout);
    if (box)
        box->deleteLater();
    co_return answer;
}
