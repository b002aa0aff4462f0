#include "FolderChooserDialog.h"

#include "FolderChooserRules.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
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
    // Not the working directory of whoever started the application.
    setDirectory(QDir::homePath());

    _noteLabel = new QLabel(this);
    _noteLabel->setObjectName(QStringLiteral("noteLabel"));
    _noteLabel->setWordWrap(true);
    _noteLabel->setTextFormat(Qt::PlainText);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(_noteLabel, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (layout() != nullptr) {
        layout()->addWidget(_noteLabel);
    }
    showExplanation();
    // Typing again goes back to the explanation.
    if (auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(nameEdit, &QLineEdit::textEdited, this, [this] {
            if (_showsRefusal) {
                showExplanation();
            }
        });
    }
}

void FolderChooserDialog::showExplanation()
{
    _showsRefusal = false;
    _noteLabel->setText(tr("Folders of the system, such as /tmp, /var, /srv and /usr, are greyed out: decrypted "
                           "data is saved only into your own folders, such as those in your home folder, and onto "
                           "other disks."));
    _noteLabel->setAccessibleName(_noteLabel->text());
}

void FolderChooserDialog::showRefusal(const QString& path, bool systemFolder)
{
    _showsRefusal = true;
    _noteLabel->setText(systemFolder
            ? tr("\u201c%1\u201d cannot be chosen: it is a folder of the system. Choose one of your own folders.")
                  .arg(QDir::toNativeSeparators(path))
            : tr("\u201c%1\u201d holds other folders and disks: choose a folder inside it.")
                  .arg(QDir::toNativeSeparators(path)));
    _noteLabel->setAccessibleName(_noteLabel->text());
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
    if (!shouldEnablePath(files.front())) {
        showRefusal(files.front(), true);
        return;
    }
    if (!validatePath(files.front())) {
        showRefusal(files.front(), false);
        return;
    }
    QFileDialog::accept();
}

} // namespace ufw
