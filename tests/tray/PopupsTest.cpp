/*
 * Tests the password popup, the first-launch popup and the arrowed window that hosts either of
 * them, using real widgets in one process. The view-controller tests press buttons, send synthetic
 * events and look at the signals that come out; the window tests compare geometry and outline with
 * pixel values worked out by hand. Controllers and windows are built inside the test that uses
 * them, so what the tests share is the application object, which must exist before a widget is
 * created. The screenshot test asserts only that its two pictures could be saved.
 */
#include "AttachedWindow.h"
#include "DecryptViewController.h"
#include "FirstLaunchViewController.h"
#include "GuiTestApplication.h"
#include "InternalInconsistency.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace ufw {
namespace {

class Popups : public ::testing::Test {
protected:
    // Qt aborts when a widget is constructed without a QApplication, so it has to be there before
    // the test body runs.
    void SetUp() override { test::guiApplication(); }
};

TEST_F(Popups, decryptFollowsEveryKeystroke)
{
    DecryptViewController controller;
    QLineEdit* field = controller.passwordTextField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(controller.decryptButton()->isEnabled());
    // The button is checked after each edit in both directions: enabled by the first character,
    // disabled again once the last one is deleted.
    test::typeText(field, QStringLiteral("x"));
    EXPECT_TRUE(controller.decryptButton()->isEnabled());
    test::typeKey(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(controller.decryptButton()->isEnabled());
    test::typeText(field, QStringLiteral("  "));
    EXPECT_TRUE(controller.decryptButton()->isEnabled()); // spaces count
}

TEST_F(Popups, decryptEmitsTheExactUtf8Bytes)
{
    // The samples cover plain ASCII, blanks only, characters that take two, three and four bytes
    // in UTF-8, and format or escape characters. Code that trims, converts to Latin-1 or treats
    // the password as a format string fails on at least one of them.
    const QString passwords[] = { QStringLiteral("secret"), QStringLiteral("  "),
        QStringLiteral("p\u00e4ssw\u00f6rd \u2713 \U0001F511"), QStringLiteral("a%s{}\\") };
    for (const QString& password : passwords) {
        DecryptViewController controller;
        QByteArray data;
        int decrypts = 0;
        // What a receiver sees during the signal (the bytes are wiped afterwards).
        QObject::connect(&controller, &DecryptViewController::decryptClicked, [&](const QByteArray& passwordData) {
            // Pointer and length make a deep copy with its own buffer; plain assignment would only
            // share the sender's.
            data = QByteArray(passwordData.constData(), passwordData.size());
            ++decrypts;
        });
        controller.passwordTextField()->setText(password);
        controller.decryptButton()->click();
        // Fatal, because without exactly one emission the comparison of the bytes means nothing.
        ASSERT_EQ(decrypts, 1);
        EXPECT_EQ(data, password.toUtf8()) << password.toStdString();
    }
}

TEST_F(Popups, returnPressesDecryptOnlyWhenEnabled)
{
    DecryptViewController controller;
    QSignalSpy decrypts(&controller, &DecryptViewController::decryptClicked);
    // The field is still empty here, so Return must do nothing; the same key works once two
    // characters are in.
    test::typeKey(controller.passwordTextField(), Qt::Key_Return);
    EXPECT_EQ(decrypts.count(), 0);
    test::typeText(controller.passwordTextField(), QStringLiteral("pw"));
    test::typeKey(controller.passwordTextField(), Qt::Key_Return);
    ASSERT_EQ(decrypts.count(), 1);
    EXPECT_EQ(decrypts.at(0).at(0).toByteArray(), QByteArray("pw"));
}

TEST_F(Popups, cancelAndEscapeEmitCancel)
{
    DecryptViewController controller;
    const QSignalSpy cancels(&controller, &DecryptViewController::cancelClicked);
    const QSignalSpy decrypts(&controller, &DecryptViewController::decryptClicked);
    // Two routes to one signal, the button and Escape typed in the field, each emitting once:
    // hence the count of 2.
    controller.cancelButton()->click();
    test::typeKey(controller.passwordTextField(), Qt::Key_Escape);
    EXPECT_EQ(cancels.count(), 2);
    EXPECT_EQ(decrypts.count(), 0);
}

TEST_F(Popups, passwordDoesNotStayInTheFieldAndShowingAgainStartsEmpty)
{
    DecryptViewController controller;
    controller.passwordTextField()->setText(QStringLiteral("typed"));
    controller.decryptButton()->click();
    // Decrypting clears the field by itself. The second half refills it and checks the explicit
    // reset, which must disable the button as well.
    EXPECT_TRUE(controller.passwordTextField()->text().isEmpty());
    controller.passwordTextField()->setText(QStringLiteral("again"));
    controller.makeTextFieldEmptyAndDisableDecryptButton();
    EXPECT_TRUE(controller.passwordTextField()->text().isEmpty());
    EXPECT_FALSE(controller.decryptButton()->isEnabled());
}

TEST_F(Popups, decryptWithAnEmptyFieldIsAnInternalInconsistency)
{
    DecryptViewController controller;
    const QSignalSpy decrypts(&controller, &DecryptViewController::decryptClicked);
    // Called directly, past the disabled button: the exception has to come before the signal, as
    // the zero count shows.
    EXPECT_THROW(controller.decrypt(), InternalInconsistency);
    EXPECT_EQ(decrypts.count(), 0);
}

TEST_F(Popups, capsLockHintShowsAndHides)
{
    DecryptViewController controller;
    // isVisible() is true only if the ancestors are shown too, so the hint cannot be tested in a
    // hidden view.
    controller.view()->show();
    controller.setCapsLockOn(true);
    EXPECT_TRUE(controller.capsLockHint()->isVisible());
    controller.setCapsLockOn(false);
    EXPECT_FALSE(controller.capsLockHint()->isVisible());
}

TEST_F(Popups, focusGoesToThePasswordField)
{
    DecryptViewController controller;
    // Keyboard focus needs an active top-level window, so the view is placed in one that is shown
    // and activated first.
    AttachedWindow window(controller.view(), QPointF(500, 30), AttachedSide::Bottom, 5.0F);
    window.show();
    window.activateWindow();
    controller.giveFocusToPasswordTextField();
    // Activation may arrive from the window system later, so events are processed for a while; the
    // expectation that follows reports a wait that ran out.
    test::processEventsUntil([&] { return controller.passwordTextField()->hasFocus(); }, test::kPatientWaitMs);
    EXPECT_TRUE(controller.passwordTextField()->hasFocus());
}

TEST_F(Popups, firstLaunchLabelAndMouseEntered)
{
    FirstLaunchViewController controller(QColor::fromRgbF(0.965F, 0.965F, 0.965F, 1.0F));
    EXPECT_EQ(controller.label()->text(), QStringLiteral("Unfogwinder is here!"));
    // The three-argument fromRgbF leaves alpha at 1.0, so this equals the colour given to the
    // constructor.
    EXPECT_EQ(controller.label()->palette().color(QPalette::WindowText), QColor::fromRgbF(0.965F, 0.965F, 0.965F));
    const QSignalSpy entries(&controller, &FirstLaunchViewController::mouseEntered);
    // sendEvent delivers synchronously, so no pointer has to move and the count is ready on
    // return.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QCoreApplication::sendEvent(controller.view(), &enter);
    EXPECT_EQ(entries.count(), 1);
}

TEST_F(Popups, firstLaunchPopupTakesDrops)
{
    FirstLaunchViewController controller(Qt::white);
    QSignalSpy drops(&controller, &FirstLaunchViewController::filesDropped);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/x.fogwound")) });
    // In a real drag Qt delivers the drop only after the enter event was accepted, so acceptance
    // is checked as well as the drop.
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(controller.view(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(controller.view(), &dropEvent);
    ASSERT_EQ(drops.count(), 1);
    // The file URL in the mime data comes out as a plain local path, without its scheme.
    EXPECT_EQ(drops.at(0).at(0).toStringList(), QStringList { QStringLiteral("/tmp/x.fogwound") });
}

TEST_F(Popups, attachedWindowHangsBelowItsPointInQtCoordinates)
{
    auto* view = new QWidget;
    view->setFixedSize(100, 50);
    const QPointF point(500, 30); // under a 30-point panel at the top
    AttachedWindow window(view, point, AttachedSide::Bottom, 5.0F);
    ASSERT_TRUE(window.isValid());
    EXPECT_EQ(window.side(), AttachedSide::Bottom);
    // The width is 100 plus 2 on either side, 104, and half of it, 52, centres the window on x =
    // 500. The height is 18 for the arrow's side, 50 for the view and 2 below, 70. The top lies 5,
    // the distance passed in, below y = 30.
    EXPECT_EQ(window.geometry(), QRect(500 - 52, 30 + 5, 104, 70));
    // The arrow's room is above the view.
    EXPECT_EQ(view->geometry(), QRect(2, 18, 100, 50));
    // The outline is the window's rectangle inset by 1: 1 to 103 of 104 across and 1 to 69 of 70
    // down.
    const QRectF outline = window.backgroundPath().boundingRect();
    EXPECT_DOUBLE_EQ(outline.top(), 1.0); // the tip: 70 - 69
    EXPECT_DOUBLE_EQ(outline.bottom(), 69.0);
    EXPECT_DOUBLE_EQ(outline.left(), 1.0);
    EXPECT_DOUBLE_EQ(outline.right(), 103.0);
    // Both probes are at y = 4, above the view's top at 18; x = 52 is the window's centre.
    EXPECT_TRUE(window.backgroundPath().contains(QPointF(52, 4))); // inside the arrow
    EXPECT_FALSE(window.backgroundPath().contains(QPointF(30, 4))); // beside it
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(Popups, attachedWindowIsPushedLeftAtTheScreensRightEdge)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto* view = new QWidget;
    view->setFixedSize(196, 50);
    // The window is 196 + 4 = 200 wide, so centred on a point 20 from the right edge it would
    // reach 80 past the screen.
    const QPointF point(screen.x() + screen.width() - 20, 30);
    AttachedWindow window(view, point, AttachedSide::Bottom, 5.0F);
    // Adds the width instead of using QRect::right(), which returns one less than x + width.
    EXPECT_EQ(window.geometry().x() + window.geometry().width(), screen.x() + screen.width());
    // The arrow still points at the point.
    const QRectF arrowArea(point.x() - window.geometry().x() - 1, 0, 2, 3);
    // The point is 200 - 20 = 180 from the window's left edge, so the probe spans 179 to 181 at
    // the very top. A hit there shows that the arrow moved off centre when the window was pushed.
    EXPECT_TRUE(window.backgroundPath().intersects(arrowArea));
}

TEST_F(Popups, attachedWindowFollowsItsViewAndNewPoints)
{
    auto* view = new QWidget;
    view->setFixedSize(100, 50);
    AttachedWindow window(view, QPointF(500, 30), AttachedSide::Bottom, 5.0F);
    view->setFixedSize(120, 60); // while hidden
    window.show();
    // The margins stay as before: 120 + 4 and 60 + 20. A resize that came while hidden must be in
    // effect once the window is shown.
    EXPECT_EQ(window.geometry().size(), QSize(124, 80));
    view->setFixedSize(110, 60); // while shown
    EXPECT_EQ(window.geometry().size(), QSize(114, 80));
    view->setFixedSize(120, 60);
    window.setPoint(QPointF(400, 100), AttachedSide::Right);
    // On the right side the arrow's room moves to the left edge: 18 + 120 + 2 = 140 wide and 60 +
    // 4 = 64 high. The left edge is 400 + 5, and 32, half the height, centres the window on y =
    // 100.
    EXPECT_EQ(window.geometry(), QRect(405, 100 - 32, 140, 64));
    window.setHasArrow(0.0F);
    EXPECT_EQ(window.hasArrow(), 0.0F);
    EXPECT_EQ(window.geometry().size(), QSize(140, 64)); // room for the arrow kept
    window.setBorderWidth(5.0F);
    // The setter limits the width, so the 5 asked for reads back as 2.
    EXPECT_EQ(window.borderWidth(), 2.0F);
}

TEST_F(Popups, attachedWindowWithoutViewIsInvalid)
{
    // A null view is reported through isValid() and must not crash the constructor.
    AttachedWindow window(nullptr, QPointF(10, 10));
    EXPECT_FALSE(window.isValid());
}

TEST_F(Popups, coordinateConversionRoundTrips)
{
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const GeometryPoint p = AttachedWindow::toBottomLeft(QPointF(10, 0));
    // Qt counts y downwards, the converted point upwards from the primary screen's bottom. On a
    // 1080-high screen at the origin, y = 0 becomes 1080.
    EXPECT_DOUBLE_EQ(p.y, primary.y() + primary.height());
    const QRectF rect(30, 40, 100, 50);
    EXPECT_EQ(AttachedWindow::toTopLeft(AttachedWindow::toBottomLeft(rect)), rect);
    const GeometryRect bottomLeft = AttachedWindow::toBottomLeft(QRectF(primary));
    // A rectangle's origin becomes its lower edge, so its height must enter the conversion; for
    // the full screen that gives 0, not the screen's height.
    EXPECT_DOUBLE_EQ(bottomLeft.y, 0.0);
}

TEST_F(Popups, screenshotsOfThePopups)
{
    DecryptViewController decrypt;
    AttachedWindow decryptWindow(decrypt.view(), QPointF(700, 30), AttachedSide::Bottom, 5.0F);
    decryptWindow.setBackgroundColor(QColor::fromRgbF(231 / 255.0F, 231 / 255.0F, 231 / 255.0F, 1.0F));
    decrypt.passwordTextField()->setText(QStringLiteral("hunter2"));
    decrypt.setCapsLockOn(true);
    decryptWindow.show();
    // grab() renders the widget itself, so other windows on the screen do not matter; save()
    // returns false if the file cannot be written.
    EXPECT_TRUE(decryptWindow.grab().save(test::screenshotFolder() + QStringLiteral("/password-popup.png")));

    FirstLaunchViewController firstLaunch(QColor::fromRgbF(0.965F, 0.965F, 0.965F, 1.0F));
    AttachedWindow firstLaunchWindow(firstLaunch.view(), QPointF(700, 30), AttachedSide::Bottom, 5.0F);
    firstLaunchWindow.setBackgroundColor(QColor::fromRgbF(0.101F, 0.101F, 0.101F, 0.85F));
    firstLaunchWindow.setBorderColor(QColor::fromRgbF(0.965F, 0.965F, 0.965F, 1.0F));
    firstLaunchWindow.show();
    EXPECT_TRUE(firstLaunchWindow.grab().save(test::screenshotFolder() + QStringLiteral("/first-launch-popup.png")));
}

} // namespace
} // namespace ufw
