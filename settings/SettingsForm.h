#pragma once
#include <QWidget>
#include <functional>

#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The settings dialog. Its controls are the editable copy of the settings:
// every SaveSettings, whoever calls it, reads them (the dialog is the
// store's dialog values source for its lifetime).
class TSettingsForm : public QWidget, public DialogValuesSource {
    Q_OBJECT
public:
    explicit TSettingsForm(TSettingsStore& store, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // Copies Settings into the controls.
    void LoadControls();
    // The controls as SaveSettings reads them.
    TDialogValues dialogValues() const override;

    // The folder picker (caption, starting folder); an empty result means
    // cancelled. Replaceable so that the choice can be made without a user.
    std::function<QString(const QString& Caption, const QString& Start)> pickFolder;

    // Client offset of a group box's children: the positions of the layout
    // are those of the group box's client area, below its title. Like every
    // position of the layout, in the pixels of a 96 dpi screen; the dialog
    // scales them with the screen's logical DPI.
    static constexpr int GroupClientLeft = 2;
    static constexpr int GroupClientTop = 15;

public slots:
    void ClipboardBoxClick();
    void FolderButtonClick();
    void SaveButtonClick();

private:
    TSettingsStore& store;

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
