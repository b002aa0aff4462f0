#include "PreferencesWindow.h"

#include "QuestionButton.h"
#include "RowsContainer.h"
#include "ViewAutoresizing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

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
    // A 20-point row holds a line of the default font with room to spare.
    const int lineHeight = QFontMetrics(font()).height();
    const int checkBoxHeight = QCheckBox(QStringLiteral("Xg"), this).sizeHint().height();
    _layoutScale = std::max(1.0, std::max(lineHeight + 3, checkBoxHeight) / static_cast<double>(kControlHeight));
    resize(kContentWidth, scaled(kLayoutHeight));
    // Closing from the keyboard, as with other settings windows of the desktop.
    for (const QKeySequence& keys : { QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape) }) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    const int wide = kContentWidth - 2 * kMargin;
    const int indented = kContentWidth - kIndent - kMargin;
    const int controlHeight = scaled(kControlHeight);
    const int labelHeight = scaled(kLabelHeight);

    launchAtLoginCheckBox = place(new QCheckBox(tr("Launch Unfogwinder at login"), this), "launchAtLoginCheckBox",
        kMargin, scaled(208), wide, controlHeight);

    deleteOriginalItemsAfterEncryptionCheckBox
        = place(new QCheckBox(tr("Delete original items after encryption"), this),
            "deleteOriginalItemsAfterEncryptionCheckBox", kMargin, scaled(168), wide, controlHeight);
    beVeryCarefulLabel = place(new QLabel(tr("Be very careful: the originals cannot be brought back."), this),
        "beVeryCarefulLabel", kIndent, scaled(143), indented, labelHeight);
    moveToTrashOnlyAfterEncryptionCheckBox = place(new QCheckBox(tr("Only move them to the Trash"), this),
        "moveToTrashOnlyAfterEncryptionCheckBox", kIndent, scaled(118), indented, controlHeight);

    deleteFogwoundFileAfterDecryptionCheckBox
        = place(new QCheckBox(tr("Delete the .fogwound file after successful decryption"), this),
            "deleteFogwoundFileAfterDecryptionCheckBox", kMargin, scaled(142), wide, controlHeight);
    moveToTrashOnlyAfterDecryptionCheckBox
        = place(new QCheckBox(tr("Move it to the Trash instead of deleting it"), this),
            "moveToTrashOnlyAfterDecryptionCheckBox", kIndent, scaled(117), indented, controlHeight);

    locationOfLabel = place(new QLabel(this), "locationOfLabel", kMargin, scaled(95), wide, labelHeight);
    alwaysAskRadioButton = place(new QRadioButton(tr("Always ask where to save decrypted data"), this),
        "alwaysAskRadioButton", kIndent, scaled(95 - 32), indented, controlHeight);
    sourceFolderRadioButton
        = place(new QRadioButton(tr("Save it into the folder of the encrypted file, when granted below"), this),
            "sourceFolderRadioButton", kIndent, scaled(95 - 58), indented, controlHeight);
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
        scaled(95 - 89), haveSpecificallyUnfogwinderBox->x() - 8 - kIndent, labelHeight);

    scrollView = new RowsScrollView(this);
    scrollView->setObjectName(QStringLiteral("scrollView"));
    scrollView->setAccessibleName(tr("Granted folders"));
    setYOf(scrollView, scaled(42), 0);
    scrollView->setGeometry(kIndent, scrollView->y(), kContentWidth - kIndent - kMargin, 0);
    rowsContainer = new RowsContainer;
    rowsContainer->setObjectName(QStringLiteral("rowsContainer"));
    rowsContainer->resize(scrollView->viewport()->width(), 0);
    scrollView->setRowsContainer(rowsContainer);
    // Fitted by the controller after every resize.
    setAutoresizingMask(scrollView, kViewHeightSizable);

    // Wider where a larger font or a translation needs it: every row grows to the right.
    if (const int needed = widthNeededByTexts(); needed > kContentWidth) {
        const int extra = needed - kContentWidth;
        _contentWidth = needed;
        for (QWidget* control : std::initializer_list<QWidget*> { launchAtLoginCheckBox,
                 deleteOriginalItemsAfterEncryptionCheckBox, beVeryCarefulLabel, moveToTrashOnlyAfterEncryptionCheckBox,
                 deleteFogwoundFileAfterDecryptionCheckBox, moveToTrashOnlyAfterDecryptionCheckBox, locationOfLabel,
                 alwaysAskRadioButton, sourceFolderRadioButton, thisFeatureLabel, scrollView }) {
            control->resize(control->width() + extra, control->height());
        }
        for (QFrame* box : { haveSpecificallyFogwinderBox, haveSpecificallyUnfogwinderBox }) {
            box->move(box->x() + extra, box->y());
        }
        resize(_contentWidth, height());
    }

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

int PreferencesWindow::widthNeededByTexts() const
{
    int needed = 0;
    for (const QWidget* control :
        std::initializer_list<const QWidget*> { launchAtLoginCheckBox, deleteOriginalItemsAfterEncryptionCheckBox,
            beVeryCarefulLabel, moveToTrashOnlyAfterEncryptionCheckBox, deleteFogwoundFileAfterDecryptionCheckBox,
            moveToTrashOnlyAfterDecryptionCheckBox, alwaysAskRadioButton, sourceFolderRadioButton }) {
        needed = std::max(needed, control->x() + control->sizeHint().width() + kMargin);
    }
    // "Location of decrypted data:" is set later; its translation is as short.
    needed = std::max(needed, kMargin + QFontMetrics(font()).horizontalAdvance(locationOfLabel->text()) + kMargin);
    needed = std::max(
        needed, kIndent + thisFeatureLabel->sizeHint().width() + 8 + haveSpecificallyUnfogwinderBox->width() + kMargin);
    return needed;
}

int PreferencesWindow::scaled(double points) const
{
    return static_cast<int>(std::lround(points * _layoutScale));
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
    // As wide as its text needs, within the space of the row at the default font.
    const int naturalWidth = label->sizeHint().width() + 8 + 28;
    const int boxWidth = _layoutScale > 1.0 ? naturalWidth : std::min(kMaximumBoxWidth, naturalWidth);
    const int boxHeight = std::max(kBoxHeight, label->sizeHint().height() + 4);
    box->setGeometry(kContentWidth - kMargin - boxWidth, 0, boxWidth, boxHeight);
    setYOf(box, scaled(95 - 92), boxHeight);
    label->setGeometry(8, 0, boxWidth - 8 - 28, boxHeight);
    *questionButton = new QuestionButton(QRect(boxWidth - 24, (boxHeight - 16) / 2, 16, 16), box);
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
