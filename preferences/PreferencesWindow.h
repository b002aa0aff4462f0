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

// The scroll view of the folder list: the rows container is its content and is
// kept as wide as the visible area.
class RowsScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit RowsScrollView(QWidget* parent);
    void setRowsContainer(RowsContainer* container);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitContainerWidth();
    RowsContainer* _container = nullptr;
};

// The "PreferencesWindow" layout: the controls placed at fixed positions in a
// content area whose height the controller changes (it grows and shrinks at the
// bottom edge). Positions below are given as distances from the content's
// bottom edge, the way the controller measures them.
class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesWindow(QWidget* parent = nullptr);

    // The content's width at the default font; wider when a larger font or a
    // translation needs it.
    static constexpr int kContentWidth = 480;

    // How much the vertical layout numbers stretch for the window's font: 1 at
    // the default font, more when a line of text no longer fits a 20-point row.
    [[nodiscard]] double layoutScale() const { return _layoutScale; }
    // A layout number (points at the default font) for the window's font.
    [[nodiscard]] int scaled(double points) const;
    [[nodiscard]] int contentWidth() const { return _contentWidth; }

    // A control's y: the distance from the content's bottom edge to its bottom edge.
    [[nodiscard]] int yOf(const QWidget* view) const;
    // Places a control at a bottom-left based y.
    void setYOf(QWidget* view, int y, int height);

    QCheckBox* launchAtLoginCheckBox = nullptr;
    QCheckBox* deleteOriginalItemsAfterEncryptionCheckBox = nullptr;
    QLabel* beVeryCarefulLabel = nullptr;
    QCheckBox* moveToTrashOnlyAfterEncryptionCheckBox = nullptr;
    QCheckBox* deleteFogwoundFileAfterDecryptionCheckBox = nullptr;
    QCheckBox* moveToTrashOnlyAfterDecryptionCheckBox = nullptr;
    QLabel* locationOfLabel = nullptr;
    QRadioButton* alwaysAskRadioButton = nullptr;
    QRadioButton* sourceFolderRadioButton = nullptr;
    QLabel* thisFeatureLabel = nullptr;
    QFrame* haveSpecificallyFogwinderBox = nullptr;
    QFrame* haveSpecificallyUnfogwinderBox = nullptr;
    QuestionButton* fogwinderQuestionButton = nullptr;
    QuestionButton* unfogwinderQuestionButton = nullptr;
    RowsScrollView* scrollView = nullptr;
    RowsContainer* rowsContainer = nullptr;
    HelpSheet* questionButtonFogwinderWindow = nullptr;
    HelpSheet* questionButtonUnfogwinderWindow = nullptr;

signals:
    void willClose();
    void didResize();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] int widthNeededByTexts() const;
    double _layoutScale = 1.0;
    int _contentWidth = kContentWidth;
    QFrame* makeBox(const QString& objectName, const QString& text, QuestionButton** questionButton);
    template <typename Control>
    Control* place(Control* control, const char* objectName, int x, int y, int width, int height);
};

} // namespace ufw
