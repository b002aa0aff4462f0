#include "DragStates.h"
#include "GuiTestApplication.h"
#include "InternalInconsistency.h"
#include "StatusBarButtonHelper.h"
#include "StatusItemView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace ufw {
namespace {

class StatusItemDrivers : public ::testing::Test {
protected:
    void SetUp() override { test::guiApplication(); }

    static std::unique_ptr<StatusItemView> makeView()
    {
        auto view = std::make_unique<StatusItemView>(QRect(100, 0, 30, 24));
        view->show();
        return view;
    }
    static std::unique_ptr<StatusBarButtonHelper> makeButton()
    {
        return std::make_unique<StatusBarButtonHelper>(std::make_unique<QSystemTrayIcon>(), 24.0);
    }
};

// Whether the drag was taken, as the widget answers a drag entering it.
bool dragEnterIsAccepted(QWidget* widget, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(widget, &enter);
    return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
}

void drop(QWidget* widget, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(StatusItemDrivers, viewLoadsItsFramesAndStartsNormal)
{
    auto view = makeView();
    EXPECT_EQ(view->viewState(), StatusItemState::Normal);
    EXPECT_FALSE(view->highlighted());
    EXPECT_GE(view->progressFrameCount(), 8U);
    EXPECT_GE(view->doneFrameCount(), 8U);
    EXPECT_FALSE(view->hasProgressTimer());
    EXPECT_FALSE(view->hasDoneTimer());
    EXPECT_EQ(view->kind(), StatusItemIconDriver::Kind::Window);
    EXPECT_DOUBLE_EQ(view->menuBarHeight(), 24.0);
}

TEST_F(StatusItemDrivers, viewShowsThePictureOfEachState)
{
    auto view = makeView();
    const QImage normal = view->lockImage();
    view->setViewState(StatusItemState::AwaitingPassword);
    EXPECT_EQ(view->lockImage(), normal);
    view->setViewState(StatusItemState::Error);
    const QImage error = view->lockImage();
    EXPECT_NE(error, normal);
    view->setViewState(StatusItemState::Done);
    const QImage done = view->lockImage();
    EXPECT_NE(done, normal);
    EXPECT_NE(done, error);
    EXPECT_TRUE(view->hasDoneTimer());
    view->setViewState(StatusItemState::InProgress);
    EXPECT_FALSE(view->hasDoneTimer());
    EXPECT_TRUE(view->hasProgressTimer());
    EXPECT_EQ(view->lockImage(), normal); // progress frame 00 is the normal lock
}

TEST_F(StatusItemDrivers, progressAnimationStartsAfterFourTenthsAndStopsAtOnce)
{
    auto view = makeView();
    QElapsedTimer clock;
    clock.start();
    view->setViewState(StatusItemState::InProgress);
    // A job shorter than 0.4 s never shows another frame: every look known to be
    // taken before then (less a few milliseconds of timer rounding) sees frame 00.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const std::size_t index = view->progressIndex();
            if (clock.elapsed() < kProgressFirstTickMs - 5) {
                EXPECT_EQ(index, 0U) << "a new frame " << clock.elapsed() << " ms into the job";
            }
            return index >= 3;
        },
        test::kPatientWaitMs));
    view->setViewState(StatusItemState::Normal);
    EXPECT_EQ(view->progressIndex(), 0U);
    EXPECT_FALSE(view->hasProgressTimer());
    // An observation window for what must not happen (a slow machine can only hide the fault).
    test::processEventsUntil([] { return false; }, 250);
    EXPECT_EQ(view->progressIndex(), 0U);
    // Entering again starts from frame 00.
    view->setViewState(StatusItemState::InProgress);
    EXPECT_EQ(view->progressIndex(), 0U);
}

TEST_F(StatusItemDrivers, highlightShowsInverseFramesInStep)
{
    auto view = makeView();
    const QImage normal = view->lockImage();
    view->setHighlighted(true);
    const QImage inverseNormal = view->lockImage();
    EXPECT_NE(inverseNormal, normal);
    for (const StatusItemState state :
        { StatusItemState::Done, StatusItemState::Error, StatusItemState::AwaitingPassword }) {
        view->setViewState(state);
        EXPECT_EQ(view->lockImage(), inverseNormal) << static_cast<int>(state);
    }
    view->setViewState(StatusItemState::InProgress);
    ASSERT_TRUE(test::processEventsUntil([&] { return view->progressIndex() >= 2; }, test::kPatientWaitMs));
    const QImage highlightedFrame = view->lockImage();
    EXPECT_NE(highlightedFrame, inverseNormal);
    view->setHighlighted(false);
    EXPECT_NE(view->lockImage(), highlightedFrame);
    EXPECT_NE(view->lockImage(), normal); // same running frame, not the resting lock
    const QImage grabbed = view->grab().toImage();
    EXPECT_FALSE(grabbed.isNull());
}

TEST_F(StatusItemDrivers, invalidStateIsAnInternalInconsistencyForTheView)
{
    auto view = makeView();
    EXPECT_THROW(view->setViewState(static_cast<StatusItemState>(7)), InternalInconsistency);
    view->setViewState(StatusItemState::Normal);
    auto button = makeButton();
    const QImage before = button->currentImage();
    button->setState(static_cast<StatusItemState>(7)); // ignored
    EXPECT_EQ(button->state(), StatusItemState::Normal);
    EXPECT_EQ(button->currentImage(), before);
}

TEST_F(StatusItemDrivers, doneReturnsToNormalByItselfOnBoth)
{
    auto view = makeView();
    auto button = makeButton();
    QElapsedTimer timer;
    timer.start();
    view->setViewState(StatusItemState::Done);
    button->setState(StatusItemState::Done);
    // Done frame 00 for five seconds: every look known to be taken before then (less
    // the 5 % a coarse timer may fire early) sees it on both.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const StatusItemState viewState = view->viewState();
            const std::size_t doneIndex = view->doneIndex();
            const StatusItemState buttonState = button->state();
            if (timer.elapsed() < 4700) {
                EXPECT_EQ(viewState, StatusItemState::Done) << timer.elapsed() << " ms in";
                EXPECT_EQ(doneIndex, 0U) << timer.elapsed() << " ms in";
                EXPECT_EQ(buttonState, StatusItemState::Done) << timer.elapsed() << " ms in";
            }
            return viewState == StatusItemState::Normal && buttonState == StatusItemState::Normal;
        },
        test::kPatientWaitMs));
    // Five seconds plus one tick per remaining done frame.
    const auto expected = 5000 + static_cast<qint64>(view->doneFrameCount() - 1) * 40;
    EXPECT_GE(timer.elapsed(), expected - 50);
    EXPECT_FALSE(view->hasDoneTimer());
    EXPECT_EQ(view->doneIndex(), 0U);
}

TEST_F(StatusItemDrivers, buttonDoneIsCancelledByAnotherState)
{
    auto button = makeButton();
    button->setState(StatusItemState::Done);
    button->setState(StatusItemState::Error);
    button->setState(StatusItemState::Done);
    test::processEventsUntil([] { return false; }, 300);
    button->setState(StatusItemState::Error);
    // Past the end of the first Done: an observation window for what must not
    // happen (a slow machine can only hide the fault).
    test::processEventsUntil([] { return false; }, 5200);
    EXPECT_EQ(button->state(), StatusItemState::Error);
}

TEST_F(StatusItemDrivers, buttonImagesByState)
{
    auto button = makeButton();
    EXPECT_EQ(button->kind(), StatusItemIconDriver::Kind::Button);
    EXPECT_GE(button->progressFrameCount(), 8U);
    const QImage normal = button->currentImage();
    EXPECT_EQ(normal.deviceIndependentSize(), QSizeF(22, 24));
    button->setState(StatusItemState::Error);
    const QImage error = button->currentImage();
    button->setState(StatusItemState::Done);
    const QImage done = button->currentImage();
    button->setState(StatusItemState::AwaitingPassword);
    EXPECT_EQ(button->currentImage(), normal);
    EXPECT_NE(error, normal);
    EXPECT_NE(done, normal);
    EXPECT_NE(done, error);
    button->setState(StatusItemState::InProgress);
    EXPECT_EQ(button->currentImage(), normal);
    ASSERT_TRUE(test::processEventsUntil([&] { return button->progressIndex() >= 2; }, test::kPatientWaitMs));
    EXPECT_NE(button->currentImage(), normal);
    button->setState(StatusItemState::Normal);
    EXPECT_EQ(button->progressIndex(), 0U);
    // An observation window for what must not happen (a slow machine can only hide the fault).
    test::processEventsUntil([] { return false; }, 250);
    EXPECT_EQ(button->currentImage(), normal);
}

TEST_F(StatusItemDrivers, buttonImageIsCentredOnItsCanvas)
{
    auto button = makeButton();
    const QImage canvas = button->buttonImageWithInnerImageName(QStringLiteral("lock-error"), false);
    // 18-point picture on 22 x 24: two points free left and right, three above and below.
    const QImage argb = canvas.convertToFormat(QImage::Format_ARGB32);
    const double scale = canvas.devicePixelRatio();
    auto columnEmpty = [&](int x) {
        for (int y = 0; y < argb.height(); ++y) {
            if (qAlpha(argb.pixel(x, y)) != 0) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(columnEmpty(0));
    EXPECT_TRUE(columnEmpty(static_cast<int>(1 * scale)));
    EXPECT_TRUE(columnEmpty(argb.width() - 1));
    EXPECT_FALSE(columnEmpty(argb.width() / 2));
    EXPECT_TRUE(button->buttonImageWithInnerImageName(QStringLiteral("no-such-picture"), true).isNull());
}

TEST_F(StatusItemDrivers, templateFramesFollowThePanelTheme)
{
    auto lightness = [](const QImage& image) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        long sum = 0;
        long n = 0;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(argb.pixel(x, y)) > 200) {
                    sum += QColor(argb.pixel(x, y)).lightness();
                    ++n;
                }
            }
        }
        return n == 0 ? -1 : sum / n;
    };
    qputenv("UNFOGWINDER_PANEL_THEME", "dark");
    const auto onDark = makeButton()->currentImage();
    qputenv("UNFOGWINDER_PANEL_THEME", "light");
    const auto onLight = makeButton()->currentImage();
    qunsetenv("UNFOGWINDER_PANEL_THEME");
    EXPECT_GT(lightness(onDark), 200);
    EXPECT_LT(lightness(onLight), 60);
}

TEST_F(StatusItemDrivers, buttonChecksItsArguments)
{
    EXPECT_THROW(StatusBarButtonHelper(nullptr, 24.0), InternalInconsistency);
    EXPECT_THROW(StatusBarButtonHelper(std::make_unique<QSystemTrayIcon>(), 0.0), InternalInconsistency);
}

TEST_F(StatusItemDrivers, clickOpensTheMenuExceptWhileAwaitingPassword)
{
    auto button = makeButton();
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Unfogwinder"));
    button->setMenu(&menu);
    button->setState(StatusItemState::AwaitingPassword);
    emit button->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(menu.isVisible());
    button->setState(StatusItemState::Error);
    emit button->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    emit button->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(StatusItemDrivers, viewReportsMouseDownAndEntered)
{
    auto view = makeView();
    const QSignalSpy downs(&view->events(), &StatusItemIconEvents::mouseDown);
    const QSignalSpy entries(&view->events(), &StatusItemIconEvents::mouseEntered);
    QMenu menu;
    view->setMenu(&menu);
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(105, 5));
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(downs.count(), 1);
    EXPECT_EQ(entries.count(), 1);
    EXPECT_FALSE(menu.isVisible()); // the controller decides whether to open it
    view->popUpMenu();
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

TEST_F(StatusItemDrivers, viewTakesDragsOnlyInStatesZeroToTwo)
{
    auto view = makeView();
    const QList<QUrl> urls { QUrl::fromLocalFile(QStringLiteral("/tmp/a.fogwound")) };
    for (const auto& [state, accepted] : test::kDragTakenInState) {
        view->setViewState(state);
        EXPECT_EQ(dragEnterIsAccepted(view.get(), urls), accepted) << static_cast<int>(state);
    }
}

TEST_F(StatusItemDrivers, viewReportsEveryDroppedPath)
{
    auto view = makeView();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSignalSpy drops(&view->events(), &StatusItemIconEvents::filesDropped);
    const QString file = folder.filePath(QStringLiteral("notes.fogwound"));
    const QString missing = folder.filePath(QStringLiteral("missing"));
    const QString nonUtf8Looking = folder.filePath(QStringLiteral("caf\u00e9 \u2603.FOGWOUND"));
    drop(view.get(),
        { QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(missing),
            QUrl(QStringLiteral("https://example.org/x.fogwound")), QUrl::fromLocalFile(nonUtf8Looking) });
    ASSERT_EQ(drops.count(), 1);
    const QStringList paths = drops.at(0).at(0).toStringList();
    EXPECT_EQ(paths, (QStringList { file, folder.path(), missing, nonUtf8Looking }));
}

TEST_F(StatusItemDrivers, statusWindowSitsAtTopRightOfThePrimaryScreen)
{
    auto view = StatusItemView::createInStatusWindow(24.0);
    view->show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(view->geometry().right(), available.right());
    EXPECT_EQ(view->geometry().top(), available.top());
    EXPECT_EQ(view->geometry().size(), QSize(30, 24));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(view->popupAnchorPoint(), QPoint(view->geometry().center().x() + 1, available.top() + 24));
    EXPECT_EQ(view->hostWindow(), view.get());
}

TEST_F(StatusItemDrivers, screenshotsOfTheStatusWindow)
{
    auto view = makeView();
    const std::pair<StatusItemState, const char*> states[] = { { StatusItemState::Normal, "normal" },
        { StatusItemState::Done, "done" }, { StatusItemState::Error, "error" } };
    for (const auto& [state, name] : states) {
        view->setViewState(state);
        EXPECT_TRUE(view->grab().save(
            test::screenshotFolder() + QStringLiteral("/status-window-%1.png").arg(QString::fromLatin1(name))));
    }
    view->setViewState(StatusItemState::Normal);
    view->setHighlighted(true);
    EXPECT_TRUE(view->grab().save(test::screenshotFolder() + QStringLiteral("/status-window-highlighted.png")));
    auto button = makeButton();
    button->setState(StatusItemState::Error);
    EXPECT_TRUE(button->currentImage().save(test::screenshotFolder() + QStringLiteral("/tray-icon-error.png")));
}

} // namespace
} // namespace ufw
