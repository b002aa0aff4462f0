#include "PreferencesStateDump.h"

#include "FolderRowViewController.h"
#include "PreferencesWindow.h"
#include "QuestionButton.h"
#include "RowsContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QSaveFile>
#include <QTextStream>
#include <QToolButton>

namespace ufw {

PreferencesStateDump::PreferencesStateDump()
    : _path(qEnvironmentVariable("UNFOGWINDER_TEST_PREFERENCES_STATE"))
{ }

void PreferencesStateDump::write(
    const PreferencesWindow& window, const char* event, const std::vector<RowViewController*>& rows)
{
    if (_path.isEmpty()) {
        return;
    }
    ++_sequence;
    _lastEvent = event;
    rewrite(window, rows);
}

void PreferencesStateDump::refresh(const PreferencesWindow& window, const std::vector<RowViewController*>& rows)
{
    if (!_path.isEmpty() && _lastEvent != nullptr) {
        rewrite(window, rows);
    }
}

void PreferencesStateDump::rewrite(const PreferencesWindow& window, const std::vector<RowViewController*>& rows)
{
    QString text;
    QTextStream out(&text);
    const auto line = [&out](const QString& name, const QWidget* view) {
        const auto* button = qobject_cast<const QAbstractButton*>(view);
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        out << name << ' ' << (view->isVisible() ? 1 : 0) << ' ' << (button != nullptr && button->isChecked() ? 1 : 0)
            << ' ' << origin.x() << ' ' << origin.y() << ' ' << view->width() << ' ' << view->height() << '\n';
        // What a text control needs, so that a test can tell a cut-off text.
        if (qobject_cast<const QLabel*>(view) != nullptr
            || (button != nullptr && qobject_cast<const QToolButton*>(view) == nullptr)) {
            const QSize hint = view->sizeHint();
            out << name << ".hint " << hint.width() << ' ' << hint.height() << '\n';
        }
    };
    out << "event " << _lastEvent << ' ' << _sequence << '\n';
    out << "input_during_animation " << _inputDuringAnimation << '\n';
    const QWidget* focus = QApplication::focusWidget();
    out << "focus " << (focus != nullptr && window.isAncestorOf(focus) ? focus->objectName() : QString()) << '\n';
    line(QStringLiteral("window"), &window);
    for (const QWidget* view : std::initializer_list<const QWidget*> { window.launchAtLoginCheckBox,
             window.deleteFogwoundFileAfterDecryptionCheckBox, window.moveToTrashOnlyAfterDecryptionCheckBox,
             window.locationOfLabel, window.alwaysAskRadioButton, window.sourceFolderRadioButton,
             window.thisFeatureLabel, window.haveSpecificallyUnfogwinderBox, window.unfogwinderQuestionButton,
             window.scrollView, window.rowsContainer }) {
        line(view->objectName(), view);
    }
    int index = 0;
    for (const RowViewController* row : rows) {
        const QString prefix = QStringLiteral("row%1").arg(index++);
        line(prefix, row->view());
        for (const auto* button : row->view()->findChildren<QToolButton*>()) {
            line(prefix + QLatin1Char('.') + button->objectName(), button);
        }
        if (const auto* folderRow = qobject_cast<const FolderRowViewController*>(row)) {
            out << prefix << ".name " << folderRow->folderNameLabel()->text() << '\n';
            out << prefix << ".icon " << folderRow->iconName() << '\n';
        }
    }
    out.flush();
    QSaveFile file(_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        (void)file.commit();
    }
}

} // namespace ufw
