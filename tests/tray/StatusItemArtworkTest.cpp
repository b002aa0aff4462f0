/*
 * Checks the status icon's pictures and the functions that name, load and choose them. The helper
 * tests feed in made-up names and loaders and run without the fixture. The artwork tests load the
 * real pictures and measure painted area, mean colour and changed pixels, so no reference images
 * are needed and drawings may change within the limits. The contact sheet at the end puts the
 * frames side by side for viewing.
 */
#include "DragStates.h"
#include "GuiTestApplication.h"
#include "InternalInconsistency.h"
#include "NamedImage.h"
#include "StatusItemIconDriver.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace ufw {
namespace {

class StatusItemArtwork : public ::testing::Test {
protected:
    // QPixmap, which some of these tests use, needs a running QGuiApplication; the plain TEST
    // cases get by with QImage and strings.
    void SetUp() override { test::guiApplication(); }
};

std::vector<QImage> frames(const QString& identifier)
{
    // Loads at namedImage()'s default scale; the lambda fits it to a loader that takes only a
    // name.
    return loadAnimationFrames(identifier, [](const QString& name) { return namedImage(name); });
}

// Share of pixels that are visibly painted.
double coverage(const QImage& image)
{
    // Alpha above 128 counts as painted, which leaves out faint edge pixels. The result runs from
    // 0 to 1: 81 painted pixels of an 18 by 18 picture give 81 / 324 = 0.25. The image must not be
    // empty, or the division is 0 by 0.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            painted += qAlpha(argb.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return static_cast<double>(painted) / (argb.width() * argb.height());
}

// Mean colour of the painted pixels.
QColor meanPaintedColour(const QImage& image)
{
    // ARGB32 is not premultiplied, so a colour reads at full strength even where alpha is below
    // 255.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // Stricter than coverage(): only nearly opaque pixels have a say in the colour.
            if (qAlpha(p) > 200) {
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
                ++n;
            }
        }
    }
    // With no pixel to average, an invalid QColor is returned instead of dividing by zero.
    return n == 0 ? QColor() : QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

TEST(StatusItemIconDriverHelpers, frameNamesHaveAtLeastTwoDigits)
{
    // Two digits are a minimum, not a fixed width: 7 is padded to 07, while 123 keeps its three.
    const std::pair<std::size_t, const char*> cases[] = { { 0, "lock-progress-00" }, { 7, "lock-progress-07" },
        { 10, "lock-progress-10" }, { 123, "lock-progress-123" } };
    for (const auto& [index, expected] : cases) {
        EXPECT_EQ(animationFrameName(QStringLiteral("lock-progress"), index), QString::fromLatin1(expected));
    }
}

TEST(StatusItemIconDriverHelpers, loadingStopsAtTheFirstMissingFrame)
{
    // a-03 is missing although a-04 exists, so loading has to end at the gap with three frames.
    const std::set<QString> present { QStringLiteral("a-00"), QStringLiteral("a-01"), QStringLiteral("a-02"),
        QStringLiteral("a-04") };
    std::vector<QString> asked;
    const auto loaded = loadAnimationFrames(QStringLiteral("a"), [&](const QString& name) {
        asked.push_back(name);
        return present.contains(name) ? QImage(2, 2, QImage::Format_ARGB32) : QImage();
    });
    EXPECT_EQ(loaded.size(), 3U);
    // The last name asked for is the missing one; a-04 after it is not tried.
    EXPECT_EQ(asked.back(), QStringLiteral("a-03"));
    // A set without even its first frame is an error, not an empty animation.
    EXPECT_THROW((void)loadAnimationFrames(QStringLiteral("missing"), [](const QString&) { return QImage(); }),
        InternalInconsistency);
}

TEST(StatusItemIconDriverHelpers, dragsAreRefusedWhileAwaitingPasswordOrInProgress)
{
    for (const auto& [state, accepted] : test::kDragTakenInState) {
        // The expected answers come from a table in the test helpers; the state is printed as a
        // number to identify a failing row.
        EXPECT_EQ(acceptsDragInState(state), accepted) << static_cast<int>(state);
    }
}

TEST(StatusItemIconDriverHelpers, driverChoice)
{
    // No waiting: without a tray host the status window shows at once (a tray
    // that comes later takes the icon over).
    struct Case {
        const char* environment;
        bool hostPresent;
        StatusItemDriverChoice expected;
    };
    // The words window and button win over the host's presence, whatever their case or surrounding
    // blanks. An unknown word leaves the decision to the host: "something" gives Window without
    // one and Button with one.
    const Case cases[] = {
        { "", true, StatusItemDriverChoice::Button },
        { "", false, StatusItemDriverChoice::Window },
        { "window", true, StatusItemDriverChoice::Window },
        { "WINDOW ", false, StatusItemDriverChoice::Window },
        { "button", false, StatusItemDriverChoice::Button },
        { " Button", true, StatusItemDriverChoice::Button },
        { "something", false, StatusItemDriverChoice::Window },
        { "something", true, StatusItemDriverChoice::Button },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseStatusItemDriver(QString::fromLatin1(c.environment), c.hostPresent), c.expected)
            << c.environment << " " << c.hostPresent;
    }
    // Looks at the setting alone, not at the host, and tolerates blanks as the driver choice does.
    EXPECT_TRUE(statusWindowForced(QStringLiteral(" window")));
    EXPECT_FALSE(statusWindowForced(QStringLiteral("button")));
    EXPECT_FALSE(statusWindowForced(QString()));
}

TEST_F(StatusItemArtwork, everyAnimationHasEnoughFrames)
{
    const auto progress = frames(QStringLiteral("lock-progress"));
    const auto inverse = frames(QStringLiteral("lock-progress-inverse"));
    const auto done = frames(QStringLiteral("lock-done"));
    EXPECT_GE(progress.size(), 8U);
    // The next test walks both sets with one index, so their lengths have to agree.
    EXPECT_EQ(inverse.size(), progress.size());
    EXPECT_GE(done.size(), 8U);
    for (const char* name : { "lock-error", "question", "white-document" }) {
        EXPECT_TRUE(hasNamedImage(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(namedImage(QString::fromLatin1(name)).isNull()) << name;
    }
    EXPECT_FALSE(hasNamedImage(QStringLiteral("lock-progress-99")));
    // An unknown name gives a null image, not an exception; loadAnimationFrames() needs that to
    // find the end of a set.
    EXPECT_TRUE(namedImage(QStringLiteral("no-such-picture")).isNull());
}

TEST_F(StatusItemArtwork, progressFramesAreDistinctMonochromePictures)
{
    const auto progress = frames(QStringLiteral("lock-progress"));
    const auto inverse = frames(QStringLiteral("lock-progress-inverse"));
    for (std::size_t i = 0; i < progress.size(); ++i) {
        // The device-independent size is the pixel size divided by the pixel ratio, so 36 by 36
        // pixels at ratio 2 would pass as well.
        EXPECT_EQ(progress[i].deviceIndependentSize(), QSizeF(18, 18)) << i;
        EXPECT_GT(coverage(progress[i]), 0.25) << i;
        // lightness() runs from 0 to 255, so below 30 is almost black and, for the inverse frame,
        // above 225 almost white.
        EXPECT_LT(meanPaintedColour(progress[i]).lightness(), 30) << "black template frame " << i;
        EXPECT_GT(meanPaintedColour(inverse[i]).lightness(), 225) << "white inverse frame " << i;
        // Alpha8 keeps only the alpha channel, so a black and a white frame are equal here when
        // their shapes agree.
        EXPECT_EQ(progress[i].convertToFormat(QImage::Format_Alpha8), inverse[i].convertToFormat(QImage::Format_Alpha8))
            << "same shape " << i;
        if (i > 0) {
            EXPECT_NE(progress[i], progress[i - 1]) << i;
        }
    }
}

// Pixels whose coverage differs by more than half between two pictures.
int changedPixels(const QImage& a, const QImage& b)
{
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    int changed = 0;
    // Compares only the area both pictures cover. Alpha going from 255 to 100 differs by 155 and
    // counts; 255 to 127 differs by exactly 128 and does not.
    for (int y = 0; y < first.height() && y < second.height(); ++y) {
        for (int x = 0; x < first.width() && x < second.width(); ++x) {
            changed += std::abs(qAlpha(first.pixel(x, y)) - qAlpha(second.pixel(x, y))) > 128 ? 1 : 0;
        }
    }
    return changed;
}

TEST_F(StatusItemArtwork, theProgressAnimationIsVisibleAtTwentyTwoPixels)
{
    // The lock drawn 18 points high in a 22-pixel icon: every step of the
    // animation moves whole pixels, not a shade of a few.
    const double scale = 22.0 / 18.0;
    const auto progress = loadAnimationFrames(
        QStringLiteral("lock-progress"), [scale](const QString& name) { return namedImage(name, scale); });
    // Frame 0 is the resting lock itself. Frame 1 is already compared with it, so the check
    // between neighbours begins at frame 2.
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(changedPixels(progress[i], progress[0]), 12) << "frame " << i << " against the resting lock";
        if (i > 1) {
            EXPECT_GE(changedPixels(progress[i], progress[i - 1]), 8) << "step to frame " << i;
        }
    }
}

TEST_F(StatusItemArtwork, everyStateIsANamedIconWithASymbolicVariant)
{
    for (const char* state : { "locked", "done", "error" }) {
        for (const bool symbolic : { false, true }) {
            SCOPED_TRACE(std::string(state) + (symbolic ? " symbolic" : ""));
            const QString name = statusIconName(QString::fromLatin1(state), symbolic);
            EXPECT_TRUE(name.startsWith(QStringLiteral("org.unfogwinder.Unfogwinder-")));
            EXPECT_EQ(name.endsWith(QStringLiteral("-symbolic")), symbolic);
            const QIcon bundled(bundledStatusIconPath(QString::fromLatin1(state), symbolic));
            const QImage picture = bundled.pixmap(22, 22).toImage();
            ASSERT_FALSE(picture.isNull());
            EXPECT_GT(coverage(picture), 0.2);
            if (symbolic) {
                // One grey: the desktop recolours it for its panel.
                const QColor mean = meanPaintedColour(picture);
                EXPECT_LT(std::abs(mean.red() - mean.blue()), 8);
                EXPECT_LT(std::abs(mean.red() - mean.green()), 8);
            }
            // Where the theme lacks it, the picture given stands in.
            QPixmap fallback(4, 4);
            fallback.fill(Qt::red);
            // Where the running desktop's theme has the icon, the fallback need not be used, so
            // the check applies only without it.
            if (!QIcon::hasThemeIcon(name)) {
                EXPECT_EQ(statusIcon(QString::fromLatin1(state), symbolic, QIcon(fallback))
                              .pixmap(4, 4)
                              .toImage()
                              .pixel(0, 0),
                    QColor(Qt::red).rgb());
            }
        }
    }
}

TEST_F(StatusItemArtwork, doneAndErrorAreInColour)
{
    const auto done = frames(QStringLiteral("lock-done"));
    const QColor firstDone = meanPaintedColour(done.front());
    // Compares differences between channel means, so the shade may change as long as the picture
    // stays clearly green, or red for the error.
    EXPECT_GT(firstDone.green(), firstDone.red() + 40); // green: it worked
    const QColor error = meanPaintedColour(namedImage(QStringLiteral("lock-error")));
    EXPECT_GT(error.red(), error.green() + 80); // red: it did not
    EXPECT_NE(done.front(), done.back());
}

TEST_F(StatusItemArtwork, templateTintKeepsTheShape)
{
    const QImage frame = namedImage(QStringLiteral("lock-progress-00"), 2.0);
    const QImage tinted = tintedTemplateImage(frame, QColor(250, 250, 250));
    // If the ratio were lost, the picture loaded at scale 2 would be drawn at twice its size.
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    // Equal alpha channels show that tinting changes the colour and leaves the edges alone.
    EXPECT_EQ(frame.convertToFormat(QImage::Format_Alpha8), tinted.convertToFormat(QImage::Format_Alpha8));
    EXPECT_GT(meanPaintedColour(tinted).lightness(), 240);
}

TEST_F(StatusItemArtwork, contactSheetForPeople)
{
    std::vector<QImage> all;
    for (const char* identifier : { "lock-progress", "lock-progress-inverse", "lock-done" }) {
        for (const QImage& frame : frames(QString::fromLatin1(identifier))) {
            all.push_back(frame);
        }
    }
    all.push_back(namedImage(QStringLiteral("lock-error")));
    const int cell = 40;
    // Twelve columns and four rows of 40-pixel cells make 480 by 160, room for 48 pictures. Index
    // 13 falls in column 1, row 1, at (40, 40). On mid-grey both the black and the white frames
    // can be seen.
    QImage sheet(cell * 12, cell * 4, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int x = static_cast<int>(i % 12) * cell;
        const int y = static_cast<int>(i / 12) * cell;
        // Drawing at 36 by 36 leaves 2 pixels free on each side of the cell.
        painter.drawImage(QRect(x + 2, y + 2, 36, 36), all[i]);
    }
    // Ends painting before the sheet is saved, so the painter no longer holds the image.
    painter.end();
    EXPECT_TRUE(sheet.save(test::screenshotFolder() + QStringLiteral("/artwork.png")));
}

} // namespace
} // namespace ufw
