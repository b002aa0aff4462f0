#include "PreferencesWindow.h"

#include "CollapsibleView.h"
#include "QuestionButton.h"
#include "RowViewController.h"
#include "RowsContainer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace ufw {

namespace {
// Distances of the layout, in pixels.
constexpr int kMargin = 20;
constexpr int kIndent = 18; // of the controls that belong to the one above them
constexpr int kBottomMargin = 37;
constexpr int kBottomMarginBelowList = 42;
constexpr int kGroupGap = 20; // between the launch box and the deletion group
constexpr int kTrashGap = 5; // above a Trash checkbox
constexpr int kLocationGap = 30; // above the location label
constexpr int kLabelGap = 12; // between the location label and the first radio button
constexpr int kRadioGap = 6;
constexpr int kBoxGap = 8; // above the help box
constexpr int kListGap = 14; // between the help box and the folder list
constexpr int kControlHeight = 20; // the smallest height of a checkbox or radio button row
constexpr int kLabelHeight = 17;
constexpr int kBoxHeight = 26;

template <typename Control> Control* named(Control* control, const char* objectName, int minimumHeight)
{
    control->setObjectName(QString::fromLatin1(objectName));
    control->setMinimumHeight(minimumHeight);
    return control;
}

// `view` indented under the control above it.
QHBoxLayout* indented(QWidget* view)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kIndent, 0, 0, 0);
    row->addWidget(view);
    return row;
}

// A view holding `content`'s controls with `gapAbove` above them, closed until opened.
CollapsibleView* section(QWidget* parent, const char* objectName, const std::initializer_list<QWidget*>& controls,
    int gapAbove, int gapBelow)
{
    auto* view = new CollapsibleView(parent);
    view->setObjectName(QString::fromLatin1(objectName));
    auto* content = new QWidget(view);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, gapAbove, 0, gapBelow);
    layout->setSpacing(0);
    for (QWidget* control : controls) {
        layout->addLayout(indented(control));
    }
    view->setContent(content);
    view->setOpen(false, false);
    return view;
}

QCheckBox* checkBox(const QString& text, QWidget* parent, const char* objectName)
{
    return named(new QCheckBox(text, parent), objectName, kControlHeight);
}

// A deletion setting in `layout`: the box that turns it on and, indented under it,
// the Trash section (`trashControls`), closed until the box is ticked.
CollapsibleView* addDeletionGroup(QVBoxLayout* layout, QCheckBox* deleteBox, const char* sectionName,
    const std::initializer_list<QWidget*>& trashControls)
{
    CollapsibleView* trashSection = section(deleteBox->parentWidget(), sectionName, trashControls, kTrashGap, 0);
    layout->addWidget(deleteBox);
    layout->addWidget(trashSection);
    return trashSection;
}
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
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RowsScrollView::setRowsContainer(RowsContainer* container)
{
    setWidget(container);
    container->installEventFilter(this);
}

QSize RowsScrollView::sizeHint() const
{
    const int frame = 2 * frameWidth();
    const QSize rows = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
    return QSize(rows.width() + frame, rows.height() + frame);
}

QSize RowsScrollView::minimumSizeHint() const
{
    // Room for one row and the scroll bar's arrows when the screen is short.
    const QSize hint = sizeHint();
    const int oneRow
        = 2 * frameWidth() + std::max(RowView::kMinimumRowHeight, verticalScrollBar()->sizeHint().height());
    return QSize(0, std::min(hint.height(), oneRow));
}

bool RowsScrollView::eventFilter(QObject* watched, QEvent* event)
{
    // The rows changed their heights: so does the list's size hint.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

PreferencesWindow::PreferencesWindow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(tr("Unfogwinder Preferences"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing from the keyboard, as with other settings windows of the desktop.
    for (const QKeySequence& keys : { QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape) }) {
        auto* shortcut = new QShortcut(keys, this);
        QObject::connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    auto* layout = new QVBoxLayout(this);
    // The window follows the layout's size hint itself (fitToContents), within the screen.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kBottomMargin);
    layout->setSpacing(0);

    launchAtLoginCheckBox = checkBox(tr("Launch Unfogwinder at login"), this, "launchAtLoginCheckBox");
    layout->addWidget(launchAtLoginCheckBox);
    layout->addSpacing(kGroupGap);

    // The encryptor's deletion group: part of the layout, never shown here.
    deleteAfterEncryptionGroup = new QWidget(this);
    deleteAfterEncryptionGroup->setObjectName(QStringLiteral("deleteAfterEncryptionGroup"));
    deleteOriginalItemsAfterEncryptionCheckBox = checkBox(tr("Delete original items after encryption"),
        deleteAfterEncryptionGroup, "deleteOriginalItemsAfterEncryptionCheckBox");
    beVeryCarefulLabel
        = named(new QLabel(tr("Be very careful: the originals cannot be brought back."), deleteAfterEncryptionGroup),
            "beVeryCarefulLabel", kLabelHeight);
    moveToTrashOnlyAfterEncryptionCheckBox = checkBox(
        tr("Only move them to the Trash"), deleteAfterEncryptionGroup, "moveToTrashOnlyAfterEncryptionCheckBox");
    auto* encryptionLayout = new QVBoxLayout(deleteAfterEncryptionGroup);
    encryptionLayout->setContentsMargins(0, 0, 0, kGroupGap);
    encryptionLayout->setSpacing(0);
    encryptionTrashSection = addDeletionGroup(encryptionLayout, deleteOriginalItemsAfterEncryptionCheckBox,
        "encryptionTrashSection", { beVeryCarefulLabel, moveToTrashOnlyAfterEncryptionCheckBox });
    layout->addWidget(deleteAfterEncryptionGroup);

    deleteFogwoundFileAfterDecryptionCheckBox = checkBox(
        tr("Delete the .fogwound file after successful decryption"), this, "deleteFogwoundFileAfterDecryptionCheckBox");
    moveToTrashOnlyAfterDecryptionCheckBox
        = checkBox(tr("Move it to the Trash instead of deleting it"), this, "moveToTrashOnlyAfterDecryptionCheckBox");
    decryptionTrashSection = addDeletionGroup(layout, deleteFogwoundFileAfterDecryptionCheckBox,
        "decryptionTrashSection", { moveToTrashOnlyAfterDecryptionCheckBox });
    layout->addSpacing(kLocationGap);

    locationOfLabel = named(new QLabel(this), "locationOfLabel", kLabelHeight);
    layout->addWidget(locationOfLabel);
    layout->addSpacing(kLabelGap);
    alwaysAskRadioButton = named(
        new QRadioButton(tr("Always ask where to save decrypted data"), this), "alwaysAskRadioButton", kControlHeight);
    sourceFolderRadioButton
        = named(new QRadioButton(tr("Save it into the folder of the encrypted file, when granted below"), this),
            "sourceFolderRadioButton", kControlHeight);
    // One group, so that the arrow keys move between them and select, as with
    // radio buttons everywhere; the controller sets both states itself as well.
    alwaysAskRadioButton->setAutoExclusive(true);
    sourceFolderRadioButton->setAutoExclusive(true);
    layout->addLayout(indented(alwaysAskRadioButton));
    layout->addSpacing(kRadioGap);
    layout->addLayout(indented(sourceFolderRadioButton));

    // The folder list with its label and help box.
    folderListSection = new CollapsibleView(this);
    folderListSection->setObjectName(QStringLiteral("folderListSection"));
    auto* folderList = new QWidget(folderListSection);
    thisFeatureLabel
        = named(new QLabel(tr("Folders granted to Unfogwinder:"), folderList), "thisFeatureLabel", kLabelHeight);
    haveSpecificallyFogwinderBox = makeBox(
        QStringLiteral("haveSpecificallyFogwinderBox"), tr("Why only these folders?"), &fogwinderQuestionButton);
    haveSpecificallyUnfogwinderBox = makeBox(
        QStringLiteral("haveSpecificallyUnfogwinderBox"), tr("Why only these folders?"), &unfogwinderQuestionButton);
    haveSpecificallyFogwinderBox->setParent(folderList);
    haveSpecificallyUnfogwinderBox->setParent(folderList);
    haveSpecificallyFogwinderBox->hide();
    scrollView = new RowsScrollView(folderList);
    scrollView->setObjectName(QStringLiteral("scrollView"));
    scrollView->setAccessibleName(tr("Granted folders"));
    rowsContainer = new RowsContainer;
    rowsContainer->setObjectName(QStringLiteral("rowsContainer"));
    scrollView->setRowsContainer(rowsContainer);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(thisFeatureLabel, 1, Qt::AlignVCenter);
    heading->addWidget(haveSpecificallyFogwinderBox);
    heading->addWidget(haveSpecificallyUnfogwinderBox);
    auto* folderListLayout = new QVBoxLayout(folderList);
    folderListLayout->setContentsMargins(kIndent, kBoxGap, 0, kBottomMarginBelowList - kBottomMargin);
    folderListLayout->setSpacing(kListGap);
    folderListLayout->addLayout(heading);
    folderListLayout->addWidget(scrollView, 1);
    folderListSection->setContent(folderList);
    folderListSection->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    folderListSection->setOpen(false, false);

    layout->addWidget(folderListSection, 1);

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

QFrame* PreferencesWindow::makeBox(const QString& objectName, const QString& text, QuestionButton** questionButton)
{
    auto* box = new QFrame(this);
    box->setObjectName(objectName);
    box->setFrameShape(QFrame::StyledPanel);
    box->setMinimumHeight(kBoxHeight);
    auto* label = new QLabel(text, box);
    *questionButton = new QuestionButton(box);
    (*questionButton)->setObjectName(objectName + QStringLiteral("QuestionButton"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(4);
    layout->addWidget(label, 1);
    layout->addWidget(*questionButton);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->hide();
    return box;
}

QRect PreferencesWindow::frameAvoidingOffScreen(QRect frame, const QRect& available)
{
    if (frame.bottom() > available.bottom()) {
        frame.moveBottom(available.bottom());
    }
    if (frame.top() < available.top()) {
        frame.moveTop(available.top());
    }
    if (frame.left() < available.left()) {
        frame.moveLeft(available.left());
    }
    if (frame.right() > available.right()) {
        frame.moveRight(available.right());
    }
    if (frame.bottom() > available.bottom()) {
        frame.setBottom(available.bottom());
    }
    return frame;
}

void PreferencesWindow::fitToContents()
{
    const QSize hint = layout()->totalSizeHint();
    QSize size(std::max(kContentWidth, hint.width()), hint.height());
    if (QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen()) {
        // The window frame (title bar, borders) within the available area.
        const QRect frame = frameGeometry();
        const QMargins decoration(geometry().left() - frame.left(), geometry().top() - frame.top(),
            frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
        const QRect wanted(frame.topLeft(),
            QSize(size.width() + decoration.left() + decoration.right(),
                size.height() + decoration.top() + decoration.bottom()));
        const QRect fitted = frameAvoidingOffScreen(wanted, screen->availableGeometry());
        size.setHeight(
            std::max(layout()->totalMinimumSize().height(), fitted.height() - decoration.top() - decoration.bottom()));
        if (isVisible() && fitted.topLeft() != frame.topLeft()) {
            move(fitted.topLeft());
        }
    }
    if (size != this->size() || minimumSize() != size || maximumSize() != size) {
        setFixedSize(size);
    }
}

bool PreferencesWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        fitToContents();
    }
    return handled;
}

void PreferencesWindow::closeEvent(QCloseEvent* event)
{
    emit willClose();
    QWidget::closeEvent(event);
}

} // namespace ufw
