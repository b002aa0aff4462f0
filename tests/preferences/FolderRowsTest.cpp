#include "AddNewFolderRowViewController.h"
#include "AlternatingBackgroundsHelper.h"
#include "ColorDarken.h"
#include "FolderRowViewController.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace ufw;

namespace {

TEST(ColorDarken, scalesTheColourChannelsAndKeepsAlpha)
{
    struct Case {
        QColor color;
        double percentage;
        QColor expected;
    } const cases[] = {
        { QColor::fromRgbF(1, 1, 1, 0.4f), 0.05, QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.4f) },
        { QColor::fromRgbF(1, 1, 1, 0.4f), 0.0, QColor::fromRgbF(1, 1, 1, 0.4f) },
        { QColor::fromRgbF(1, 1, 1, 0.4f), 1.0, QColor::fromRgbF(0, 0, 0, 0.4f) },
        { QColor::fromRgbF(0.5f, 0.2f, 0.8f, 1), 0.5, QColor::fromRgbF(0.25f, 0.1f, 0.4f, 1) },
        { QColor::fromHsvF(0.5f, 1, 1), 0.0, QColor::fromRgbF(0, 1, 1) }, // converted to RGB
    };
    for (const Case& c : cases) {
        const QColor result = darkenedByPercentage(c.color, c.percentage);
        EXPECT_EQ(result.spec(), QColor::Rgb);
        EXPECT_NEAR(result.redF(), c.expected.redF(), 1e-4);
        EXPECT_NEAR(result.greenF(), c.expected.greenF(), 1e-4);
        EXPECT_NEAR(result.blueF(), c.expected.blueF(), 1e-4);
        EXPECT_NEAR(result.alphaF(), c.expected.alphaF(), 1e-4);
    }
}

TEST(ColorDarken, refusesPercentagesOutsideZeroToOne)
{
    test::LogCapture log;
    EXPECT_THROW((void)darkenedByPercentage(Qt::white, -0.01), InternalInconsistency);
    EXPECT_THROW((void)darkenedByPercentage(Qt::white, 1.01), InternalInconsistency);
    EXPECT_EQ(log.count("invalid percentage"), 2u);
}

struct BackgroundRecorder {
    std::vector<unsigned>* log;
    void setBackground(unsigned background) const { log->push_back(background); }
};

TEST(AlternatingBackgroundsHelper, alternatesFromTheStartingBackground)
{
    std::vector<unsigned> log;
    std::vector<BackgroundRecorder> storage(3, BackgroundRecorder { &log });
    std::vector<BackgroundRecorder*> three { &storage[0], &storage[1], &storage[2] };
    AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
        three, RowBackgroundDark, RowBackgroundLight);
    EXPECT_EQ(log, (std::vector<unsigned> { 0, 1, 0 }));
    log.clear();
    AlternatingBackgroundsHelper::updateAlternatingBackgroundsForObjectsInArray(
        std::vector<BackgroundRecorder*> {}, 0, 1);
    EXPECT_TRUE(log.empty());
}

TEST(FolderRowViewController, showsTheLastPathComponentAndTheRightIcon)
{
    test::preferencesApplication();
    test::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "Projects");
    const std::string existing = (folder / "Projects").string();
    const std::string missing = (folder / "Gone").string();
    struct Case {
        std::string path;
        bool fresh;
        const char* name;
        const char* icon;
    } const cases[] = {
        { existing, true, "Projects", "folder" },
        { existing, false, "Projects", "white-document" }, // stale, even though it exists
        { missing, true, "Gone", "white-document" }, // fresh but without an icon
        { missing, false, "Gone", "white-document" },
    };
    for (const Case& c : cases) {
        FolderRowViewController row(Qt::black, Qt::white);
        row.setNewPath(StringAndBoolean(c.path, c.fresh));
        EXPECT_EQ(row.folderNameLabel()->text().toStdString(), c.name) << c.path;
        EXPECT_EQ(row.iconName().toStdString(), c.icon) << c.path << " " << c.fresh;
        EXPECT_FALSE(row.imageView()->pixmap().isNull()) << c.path;
        EXPECT_EQ(row.path(), c.path);
        EXPECT_EQ(row.pathIsFresh(), c.fresh);
        // 30 high at the default font: the buttons and the label fit in it.
        EXPECT_EQ(row.view()->fullHeight(), 30);
        EXPECT_EQ(row.view()->sizeHint().height(), 30);
    }
}

TEST(FolderRowViewController, backgroundsAreTheDarkAndTheLightColour)
{
    test::preferencesApplication();
    FolderRowViewController row(QColor(10, 20, 30), QColor(200, 210, 220));
    row.setBackground(RowBackgroundDark);
    EXPECT_EQ(row.backgroundBox()->fillColor(), QColor(10, 20, 30));
    row.setBackground(RowBackgroundLight);
    EXPECT_EQ(row.backgroundBox()->fillColor(), QColor(200, 210, 220));
    test::LogCapture log;
    EXPECT_THROW(row.setBackground(2), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid background setting"));
}

TEST(FolderRowViewController, buttonsEmitTheirRowsSignals)
{
    test::preferencesApplication();
    FolderRowViewController folderRow;
    AddNewFolderRowViewController addRow(QColor(1, 2, 3));
    EXPECT_EQ(addRow.backgroundBox()->fillColor(), QColor(1, 2, 3));
    std::vector<std::pair<std::string, const RowViewController*>> emitted;
    QObject::connect(
        &folderRow, &RowViewController::plusButtonClicked, [&] { emitted.emplace_back("plus", &folderRow); });
    QObject::connect(
        &folderRow, &FolderRowViewController::minusButtonClicked, [&] { emitted.emplace_back("minus", &folderRow); });
    QObject::connect(&addRow, &RowViewController::plusButtonClicked, [&] { emitted.emplace_back("plus", &addRow); });
    folderRow.plusButton()->click();
    folderRow.minusButton()->click();
    addRow.plusButton()->click();
    const std::vector<std::pair<std::string, const RowViewController*>> expected {
        { "plus", &folderRow },
        { "minus", &folderRow },
        { "plus", &addRow },
    };
    EXPECT_EQ(emitted, expected);
    EXPECT_DOUBLE_EQ(addRow.view()->fullHeight(), 30);
}

} // namespace
