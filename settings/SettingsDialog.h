#pragma once
#include <QWidget>
#include <functional>

#include "settings/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The settings dialog. Its controls edit a copy of the settings in force:
// Ok hands the copy to the store, while Cancel, Escape and the close box
// drop it, and every showing starts again from the store's settings.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDialog(SettingsStore& store, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Copies the store's settings into the controls.
    void loadControls();
    // A word under the capture key's controls (where the desktop gives
    // programs no global key: how to bind one instead); empty hides it.
    void setHotkeyHint(const QString& text);
    // A line on the desktop's permission to take screenshots, where the
    // desktop asks for one, with a button that asks for it again; empty
    // hides both.
    void setScreenshotPermission(const QString& status);
    // Buttons under the capture key's hint that put the key into the
    // desktop's own shortcuts and take it out again (where the desktop
    // gives programs no global key but lets them join its list); each is
    // shown only while it can act.
    void setDesktopKeyActions(bool canAdd, bool canRemove);
    // The store's settings with the controls' values in place of their own.
    Settings editedSettings() const;

    // The folder picker (caption, starting folder); an empty result means
    // cancelled. Replaceable so that the choice can be made without a user.
    std::function<QString(const QString& caption, const QString& start)> pickFolder;

signals:
    // "Allow screenshots" was pressed.
    void allowScreenshotsRequested();
    // "Add the capture key to GNOME" was pressed: the key is the one the
    // controls show now.
    void addDesktopKeyRequested(const Settings& edited);
    // "Remove it" was pressed.
    void removeDesktopKeyRequested();

public slots:
    void pickImagesFolder();
    void accept();
    void reject();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void enableClipboardChoices();

    SettingsStore& store;

    QGroupBox* captureGroup;
    QRadioButton* printScreenRadio;
    QRadioButton* customKeyRadio;
    QComboBox* captureModifierCombo;
    QLabel* captureKeyPlusLabel;
    QLineEdit* captureKeyEdit;
    QLabel* hotkeyHintLabel;
    QLabel* screenshotPermissionLabel;
    QPushButton* allowScreenshotsButton;
    QPushButton* addDesktopKeyButton;
    QPushButton* removeDesktopKeyButton;
    QGroupBox* startupGroup;
    QCheckBox* startupBox;
    QGroupBox* picturesGroup;
    QCheckBox* uploadBox;
    QComboBox* uploadModifierCombo;
    QLabel* uploadKeyPlusLabel;
    QLineEdit* uploadKeyEdit;
    QCheckBox* saveBox;
    QLineEdit* imagesDirEdit;
    QToolButton* folderButton;
    QGroupBox* resultGroup;
    QCheckBox* clipboardBox;
    QRadioButton* linkToClipboardRadio;
    QRadioButton* imageToClipboardRadio;
    QCheckBox* autohideBox;
    QPushButton* saveButton;
    QPushButton* cancelButton;
};
