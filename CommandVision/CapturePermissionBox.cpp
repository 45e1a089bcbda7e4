#include "CommandVision/CapturePermissionBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QPromise>

#include <qcoro/qcorofuture.h>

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
    // Settles once the box is answered, closed, or gone with the window it stood over. A future rather than a
    // timer's signal: waiting on a private signal hands the waiter a null reference. The connections end with
    // `listening`, so nothing reaches this frame after it returns.
    std::optional<bool> answer;
    QPromise<void> settled;
    const QFuture<void> done = settled.future();
    settled.start();
    QObject listening;
    QObject::connect(box, &QMessageBox::finished, &listening, [&answer, &settled, box, allow, refuse] {
        const QAbstractButton *clicked = box->clickedButton();
        if (clicked == allow || clicked == refuse)
            answer = clicked == allow;
        settled.finish();
    });
    QObject::connect(box, &QObject::destroyed, &listening, [&settled] { settled.finish(); });
    box->open();
    co_await done;
    if (box)
        box->deleteLater();
    co_return answer;
}
