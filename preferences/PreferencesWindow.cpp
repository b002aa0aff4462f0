#include "PreferencesWindow.h"

#include "QuestionButton.h"
#include "RowsContainer.h"
#include "ViewAutoresizing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace ufw {

namespace {
// Content height as laid out, before the controller fits it: always-ask, both
// deletion boxes off, the encryption group still in place.
constexpr int kLayoutHeight = 248;
constexpr int kMargin = 20;
constexpr int kIndent = 38;
constexpr int kControlHeight = 20;
constexpr int kLabelHeight = 17;
constexpr int kBoxHeight = 26;
constexpr int kMaximumBoxWidth = 230;
} // namespace

HelpSheet::HelpSheet(const QString& objectName, const QString& text, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(tr("Help"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(380);
    layout->addWidget(label);
    _closeButton = new QPushButton(tr("Close"), this);
    _closeButton->setObjectName(QStringLiteral("closeButton"));
    _closeButton->setDefault(true);
    layout->addWidget(_closeButton, 0, Qt::AlignRight);
}

RowsScrollView::RowsScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->installEventFilter(this);
}

void RowsScrollView::setRowsContainer(RowsContainer* container)
{
    _container = container;
    setWidget(container);
    container->installEventFilter(this);
    fitContainerWidth();
}

bool RowsScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == viewport() || watched == _container) && event->type() == QEvent::Resize) {
        fitContainerWidth();
    }
    return QScrollArea::eventFilter(watched, event);
}

void RowsScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContainerWidth();
}

void RowsScrollView::fitContainerWidth()
{
    if (_container == nullptr) {
        return;
    }
    // The width the rows get once the scroll bar has settled: narrower only while
    // the rows do not fit in the height.
    const QSize available = maximumViewportSize();
    const bool scrolls = _container->height() > available.height();
    const int width = available.width() - (scrolls ? verticalScrollBar()->sizeHint().width() : 0);
    if (_container->width() != width) {
        _container->resize(width, _container->height());
    }
}

PreferencesWindow::PreferencesWindow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(tr("Unfogwinder Preferences"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kContentWidth, kLayoutHeight);
    // Closing from the keyboard, as with other settings windows of the desktop.
    for (const QKeySequence& keys : { QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape) }) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    const int wide = kContentWidth - 2 * kMargin;
    const int indented = kContentWidth - kIndent - kMargin;

    launchAtLoginCheckBox = place(new QCheckBox(tr("Launch Unfogwinder at login"), this), "launchAtLoginCheckBox",
        kMargin, 208, wide, kControlHeight);

    deleteOriginalItemsAfterEncryptionCheckBox
        = place(new QCheckBox(tr("Delete original items after encryption"), this),
            "deleteOriginalItemsAfterEncryptionCheckBox", kMargin, 168, wide, kControlHeight);
    beVeryCarefulLabel = place(new QLabel(tr("Be very careful: the originals cannot be brought back."), this),
        "beVeryCarefulLabel", kIndent, 143, indented, kLabelHeight);
    moveToTrashOnlyAfterEncryptionCheckBox = place(new QCheckBox(tr("Only move them to the Trash"), this),
        "moveToTrashOnlyAfterEncryptionCheckBox", kIndent, 118, indented, kControlHeight);

    deleteFogwoundFileAfterDecryptionCheckBox
        = place(new QCheckBox(tr("Delete the .fogwound file after successful decryption"), this),
            "deleteFogwoundFileAfterDecryptionCheckBox", kMargin, 142, wide, kControlHeight);
    moveToTrashOnlyAfterDecryptionCheckBox
        = place(new QCheckBox(tr("Move it to the Trash instead of deleting it"), this),
            "moveToTrashOnlyAfterDecryptionCheckBox", kIndent, 117, indented, kControlHeight);

    locationOfLabel = place(new QLabel(this), "locationOfLabel", kMargin, 95, wide, kLabelHeight);
    alwaysAskRadioButton = place(new QRadioButton(tr("Always ask where to save decrypted data"), this),
        "alwaysAskRadioButton", kIndent, 95 - 32, indented, kControlHeight);
    sourceFolderRadioButton
        = place(new QRadioButton(tr("Save it into the folder of the encrypted file, when granted below"), this),
            "sourceFolderRadioButton", kIndent, 95 - 58, indented, kControlHeight);
    // One group, so that the arrow keys move between them and select, as with
    // radio buttons everywhere; the controller sets both states itself as well.
    alwaysAskRadioButton->setAutoExclusive(true);
    sourceFolderRadioButton->setAutoExclusive(true);

    haveSpecificallyFogwinderBox = makeBox(
        QStringLiteral("haveSpecificallyFogwinderBox"), tr("Why only these folders?"), &fogwinderQuestionButton);
    haveSpecificallyUnfogwinderBox = makeBox(
        QStringLiteral("haveSpecificallyUnfogwinderBox"), tr("Why only these folders?"), &unfogwinderQuestionButton);
    // The label takes the room the box leaves.
    thisFeatureLabel = place(new QLabel(tr("Folders granted to Unfogwinder:"), this), "thisFeatureLabel", kIndent,
        95 - 89, haveSpecificallyUnfogwinderBox->x() - 8 - kIndent, kLabelHeight);

    scrollView = new RowsScrollView(this);
    scrollView->setObjectName(QStringLiteral("scrollView"));
    scrollView->setAccessibleName(tr("Granted folders"));
    setYOf(scrollView, 42, 0);
    scrollView->setGeometry(kIndent, scrollView->y(), kContentWidth - kIndent - kMargin, 0);
    rowsContainer = new RowsContainer;
    rowsContainer->setObjectName(QStringLiteral("rowsContainer"));
    rowsContainer->resize(scrollView->viewport()->width(), 0);
    scrollView->setRowsContainer(rowsContainer);
    // Fitted by the controller after every resize.
    setAutoresizingMask(scrollView, kViewHeightSizable);

    questionButtonFogwinderWindow = new HelpSheet(QStringLiteral("questionButtonFogwinderWindow"),
        tr("Fogwinder can write encrypted files only into folders that you have given it. Add a folder to the "
           "list, and Fogwinder puts the .fogwound file next to the originals."),
        this);
    questionButtonUnfogwinderWindow = new HelpSheet(QStringLiteral("questionButtonUnfogwinderWindow"),
        tr("Unfogwinder saves decrypted data next to the encrypted file only inside the folders in this list, "
           "and inside the folders within them. Add the folders where you keep your .fogwound files; for files "
           "anywhere else, Unfogwinder asks you where to save.\n\nIf you choose \u201c"
           "Always ask\u201d and close "
           "this window, the list is cleared."),
        this);
}

template <typename Control>
Control* PreferencesWindow::place(Control* control, const char* objectName, int x, int y, int width, int height)
{
    control->setObjectName(QString::fromLatin1(objectName));
    control->setGeometry(x, 0, width, height);
    setYOf(control, y, height);
    return control;
}

QFrame* PreferencesWindow::makeBox(const QString& objectName, const QString& text, QuestionButton** questionButton)
{
    auto* box = new QFrame(this);
    box->setObjectName(objectName);
    box->setFrameShape(QFrame::StyledPanel);
    auto* label = new QLabel(text, box);
    // As wide as its text needs, within the space of the row.
    const int boxWidth = std::min(kMaximumBoxWidth, label->sizeHint().width() + 8 + 28);
    box->setGeometry(kContentWidth - kMargin - boxWidth, 0, boxWidth, kBoxHeight);
    setYOf(box, 95 - 92, kBoxHeight);
    label->setGeometry(8, 0, boxWidth - 8 - 28, kBoxHeight);
    *questionButton = new QuestionButton(QRect(boxWidth - 24, (kBoxHeight - 16) / 2, 16, 16), box);
    (*questionButton)->setObjectName(objectName + QStringLiteral("QuestionButton"));
    box->hide();
    return box;
}

int PreferencesWindow::yOf(const QWidget* view) const
{
    return height() - view->geometry().y() - view->geometry().height();
}

void PreferencesWindow::setYOf(QWidget* view, int y, int viewHeight)
{
    view->setGeometry(view->geometry().x(), height() - y - viewHeight, view->geometry().width(), viewHeight);
}

void PreferencesWindow::closeEvent(QCloseEvent* event)
{
    emit willClose();
    QWidget::closeEvent(event);
}

void PreferencesWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit didResize();
}

} // namespace ufw
