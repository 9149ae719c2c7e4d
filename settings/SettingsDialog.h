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

// The settings dialog. Its controls are the editable copy of the settings:
// every saveSettings, whoever calls it, reads them (the dialog is the
// store's dialog values source for its lifetime).
class SettingsDialog : public QWidget, public DialogValuesSource {
    Q_OBJECT
public:
    explicit SettingsDialog(SettingsStore& store, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Copies Settings into the controls.
    void loadControls();
    // The controls as saveSettings reads them.
    DialogValues dialogValues() const override;

    // The folder picker (caption, starting folder); an empty result means
    // cancelled. Replaceable so that the choice can be made without a user.
    std::function<QString(const QString& caption, const QString& start)> pickFolder;

    // Client offset of a group box's children: the positions of the layout
    // are those of the group box's client area, below its title. Like every
    // position of the layout, in the pixels of a 96 dpi screen; the dialog
    // scales them with the screen's logical DPI.
    static constexpr int groupClientLeft = 2;
    static constexpr int groupClientTop = 15;

public slots:
    void clipboardBoxClick();
    void folderButtonClick();
    void saveButtonClick();

private:
    SettingsStore& store;

    QGroupBox* captureGroup;
    QRadioButton* printScreenRadio;
    QRadioButton* customKeyRadio;
    QComboBox* captureModifierCombo;
    QLabel* captureKeyPlusLabel;
    QLineEdit* captureKeyEdit;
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
};
