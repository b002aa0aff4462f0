#include "FolderChooserDialog.h"

#include "FolderChooserRules.h"

#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace ufw {

namespace {

// Greys out the items that may not be chosen or entered.
class RefusedItemsDisabledModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        if (model == nullptr || !index.isValid()) {
            return flags;
        }
        const QString path = model->filePath(mapToSource(index));
        if (!FolderChooserDialog::shouldEnablePath(path)) {
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        return flags;
    }
};

} // namespace

FolderChooserDialog::FolderChooserDialog(QWidget* parent)
    : QFileDialog(parent)
{
    setObjectName(QStringLiteral("FolderChooserDialog"));
    setWindowTitle(tr("Select a Folder"));
    setLabelText(QFileDialog::Accept, tr("Choose"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    setProxyModel(new RefusedItemsDisabledModel(this));
}

bool FolderChooserDialog::shouldEnablePath(const QString& path)
{
    return FolderChooserRules::shouldEnablePath(QFile::encodeName(path).toStdString());
}

bool FolderChooserDialog::validatePath(const QString& path)
{
    return FolderChooserRules::validatePath(QFile::encodeName(path).toStdString());
}

void FolderChooserDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.size() != 1) {
        return;
    }
    // A typed path must pass the same rules as a clicked one.
    if (!shouldEnablePath(files.front()) || !validatePath(files.front())) {
        return;
    }
    QFileDialog::accept();
}

} // namespace ufw
