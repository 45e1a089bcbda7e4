#include "Models/Document.h"
#include "Models/Folder.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <memory>

namespace {
/// Opens the local store of documents and folders; shows the reason and returns none when it cannot.
std::unique_ptr<ModelContainer> openStore()
{
    try {
        return std::make_unique<ModelContainer>(ModelContainer::defaultStorePath(),
                                                QList<EntitySchema>{Document::schema(), Folder::schema()});
    } catch (const StoreError &error) {
        QMessageBox::critical(nullptr, QStringLiteral("Folivo"), error.message());
        return nullptr;
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folivo"));
    QApplication::setOrganizationName(QStringLiteral("Folivo"));

    const std::unique_ptr<ModelContainer> store = openStore();
    if (!store)
        return 1;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Folivo"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
