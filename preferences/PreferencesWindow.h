#pragma once

#include <QDialog>
#include <QScrollArea>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ufw {

class CollapsibleView;
class QuestionButton;
class RowsContainer;

// A help sheet: its text and a Close button.
class HelpSheet : public QDialog {
    Q_OBJECT
public:
    HelpSheet(const QString& objectName, const QString& text, QWidget* parent);
    [[nodiscard]] QPushButton* closeButton() const { return _closeButton; }

private:
    QPushButton* _closeButton = nullptr;
};

// The scroll view of the folder list: as tall as the rows it shows (plus its
// frame) when there is room, shorter and scrolling when the screen is not tall
// enough. The rows' buttons are its Tab stops; the view itself takes no focus.
class RowsScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit RowsScrollView(QWidget* parent);
    void setRowsContainer(RowsContainer* container);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The "PreferencesWindow" layout: four groups of controls stacked in a
// vertical layout; the Trash checkbox and the folder list sit in views that
// open and close. The window is as large as its layout asks for (at least
// 480 pixels wide) and grows and shrinks at its bottom edge, within the
// screen's available area: a folder list that does not fit scrolls.
class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    // The content's width at the default font; wider when a larger font or a
    // translation needs it.
    static constexpr int kContentWidth = 480;

    // `frame` (a window frame) moved, and shortened if need be, to lie within
    // `available`: the bottom edge up to the area's bottom, then the top edge
    // down to its top, the left and right edges inside; the width never changes.
    [[nodiscard]] static QRect frameAvoidingOffScreen(QRect frame, const QRect& available);

    QCheckBox* launchAtLoginCheckBox = nullptr;
    QWidget* deleteAfterEncryptionGroup = nullptr;
    QCheckBox* deleteOriginalItemsAfterEncryptionCheckBox = nullptr;
    CollapsibleView* encryptionTrashSection = nullptr;
    QLabel* beVeryCarefulLabel = nullptr;
    QCheckBox* moveToTrashOnlyAfterEncryptionCheckBox = nullptr;
    QCheckBox* deleteFogwoundFileAfterDecryptionCheckBox = nullptr;
    CollapsibleView* decryptionTrashSection = nullptr;
    QCheckBox* moveToTrashOnlyAfterDecryptionCheckBox = nullptr;
    QLabel* locationOfLabel = nullptr;
    QRadioButton* alwaysAskRadioButton = nullptr;
    QRadioButton* sourceFolderRadioButton = nullptr;
    CollapsibleView* folderListSection = nullptr;
    QLabel* thisFeatureLabel = nullptr;
    QFrame* haveSpecificallyFogwinderBox = nullptr;
    QFrame* haveSpecificallyUnfogwinderBox = nullptr;
    QuestionButton* fogwinderQuestionButton = nullptr;
    QuestionButton* unfogwinderQuestionButton = nullptr;
    RowsScrollView* scrollView = nullptr;
    RowsContainer* rowsContainer = nullptr;
    HelpSheet* questionButtonFogwinderWindow = nullptr;
    HelpSheet* questionButtonUnfogwinderWindow = nullptr;

    // Gives the window the size its layout asks for, within the screen.
    void fitToContents();

signals:
    void willClose();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* makeBox(const QString& objectName, const QString& text, QuestionButton** questionButton);
};

} // namespace ufw
