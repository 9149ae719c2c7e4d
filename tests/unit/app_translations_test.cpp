/*
 * Checks that installTranslations puts in place a catalogue from a resource folder for a German
 * locale, so that the tray menu and the settings dialog show German texts. It also checks that it
 * returns false and leaves the English texts for locales with no catalogue. Each case reads the
 * texts afresh through the fixture's helpers, after installing. The teardown removes and deletes
 * every translator found as a child of the application.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTranslator>

#include "app/Translations.h"
#include "app/TrayMenu.h"
#include "settings/SettingsDialog.h"

namespace {

// The translators a case installed go again, so that later cases see the
// English texts.
class TranslationsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

    // The caption of the history item in a one-monitor menu. An empty string comes back when there
    // is none, so a missing item fails the comparison instead of stopping the case.
    QString historyItem() {
        for (const TrayMenuItem& item : trayMenuItems(1))
            if (item.kind == TrayMenuItem::History)
                return item.caption;
        return {};
    }

    // The dialog's title and one of its captions, on a store in a
    // temporary folder.
    std::pair<QString, QString> dialogTexts() {
        // The folder, the store and the dialog all go when the function returns, so the two texts
        // are copied out into the returned pair first.
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("clipvane.ini"), dir.filePath("Clipvane.desktop"), dir.filePath("clipvane"));
        SettingsDialog dialog(store);
        const auto* upload = dialog.findChild<QCheckBox*>(QStringLiteral("uploadBox"));
        return {dialog.windowTitle(), upload ? upload->text() : QString()};
    }
};

TEST_F(TranslationsTest, TheUsersLanguageReplacesTheTextsItTranslates) {
    ASSERT_TRUE(installTranslations(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Austria),
                                    QStringLiteral(":/test-translations")));
    EXPECT_EQ(historyItem(), QStringLiteral("&Verlauf"));
    EXPECT_EQ(dialogTexts(), std::make_pair(QStringLiteral("Einstellungen"), QStringLiteral("Bild hochladen")));
}

TEST_F(TranslationsTest, WithoutACatalogueTheTextsStayEnglish) {
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::French)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // English and French both return false here. With nothing installed, the English texts
        // must come through unchanged.
        EXPECT_FALSE(installTranslations(*QCoreApplication::instance(), locale, QStringLiteral(":/test-translations")));
        EXPECT_EQ(historyItem(), QStringLiteral("&History"));
        EXPECT_EQ(dialogTexts(), std::make_pair(QStringLiteral("Settings"), QStringLiteral("Upload image")));
    }
}

}  // namespace
