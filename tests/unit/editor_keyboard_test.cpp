/*
 * Checks commandsForKey, which turns one key press into an ordered list of editor actions. The
 * inputs are the modifiers, the current tool, the configured upload key and its modifier index,
 * and whether the editor is visible. press flattens that list into text such as "close;deliver;",
 * so one table row can state the inputs and the expected commands together. The hidden-editor case
 * is tested on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "editor/ToolChoice.h"
#include "editor/ToolbarKnobs.h"
#include "editor/Keyboard.h"

namespace {

// Runs one key press and returns what it asks for, in order, as text.
std::string press(uint16_t key, Qt::KeyboardModifiers modifiers, Tool tool = Tool::None, int32_t uploadModifier = 0,
                  uint16_t uploadKey = 13, bool visible = true) {
    // Commands are appended in the order commandsForKey returns them, so "all;deliver;" and
    // "deliver;all;" are different results.
    std::string log;
    for (const EditorKeyAction& action : commandsForKey(visible, key, modifiers, tool, uploadModifier, uploadKey)) {
        switch (action.command) {
        case EditorKeyCommand::None: log += "none;"; break;
        case EditorKeyCommand::CloseEditor: log += "close;"; break;
        case EditorKeyCommand::Deliver: log += "deliver;"; break;
        case EditorKeyCommand::Undo: log += "undo;"; break;
        case EditorKeyCommand::Redo: log += "redo;"; break;
        // The tool is shown as its toolCode number, so the expected strings depend on that
        // mapping; Ctrl+4 expects "tool3".
        case EditorKeyCommand::ChooseTool: log += "tool" + std::to_string(toolCode(action.tool)) + ";"; break;
        case EditorKeyCommand::SelectAll: log += "all;"; break;
        }
        // Only a tool choice carries a tool.
        if (action.command != EditorKeyCommand::ChooseTool && action.tool != Tool::None)
            log += "stray tool;";
    }
    // An empty string means the press produced no actions.
    return log;
}

struct Case {
    const char* Name;
    uint16_t key;
    Qt::KeyboardModifiers modifiers;
    Tool tool;
    // An index, not a Qt flag; the last table row uses 4 and expects nothing to be delivered.
    int32_t uploadModifier;
    uint16_t uploadKey;
    const char* expected;
};

TEST(CommandsForKey, CommandTable) {
    // Most rows keep upload key 13 with index 0, the setting under which Enter delivers. The rows
    // that change it show how the upload key combines with undo, select-all and tool choice.
    const std::vector<Case> cases = {
        {"Enter delivers", 13, Qt::NoModifier, Tool::None, 0, 13, "deliver;"},
        {"Enter with any modifier delivers", 13, Qt::AltModifier | Qt::ShiftModifier, Tool::Arrow, 0, 13, "deliver;"},
        {"Enter goes to the memo while text is the tool", 13, Qt::NoModifier, Tool::Text, 0, 13, ""},
        {"Escape closes", 27, Qt::NoModifier, Tool::None, 0, 13, "close;"},
        {"Escape as upload key closes, then delivers", 27, Qt::NoModifier, Tool::None, 0, 27, "close;deliver;"},
        {"Ctrl+1 scissors", '1', Qt::ControlModifier, Tool::None, 0, 13, "tool7;"},
        {"Ctrl+2 pencil", '2', Qt::ControlModifier, Tool::None, 0, 13, "tool2;"},
        {"Ctrl+3 line", '3', Qt::ControlModifier, Tool::None, 0, 13, "tool4;"},
        {"Ctrl+4 arrow", '4', Qt::ControlModifier, Tool::None, 0, 13, "tool3;"},
        {"Ctrl+5 text", '5', Qt::ControlModifier, Tool::None, 0, 13, "tool1;"},
        {"Ctrl+6 ellipse", '6', Qt::ControlModifier, Tool::None, 0, 13, "tool5;"},
        {"Ctrl+7 rectangle", '7', Qt::ControlModifier, Tool::None, 0, 13, "tool6;"},
        {"Ctrl+8 pixelate", '8', Qt::ControlModifier, Tool::None, 0, 13, "tool8;"},
        {"Ctrl+9 nothing", '9', Qt::ControlModifier, Tool::None, 0, 13, ""},
        {"Ctrl+0 nothing", '0', Qt::ControlModifier, Tool::None, 0, 13, ""},
        {"8 without Ctrl nothing", '8', Qt::NoModifier, Tool::None, 0, 13, ""},
        {"digit without Ctrl nothing", '4', Qt::NoModifier, Tool::None, 0, 13, ""},
        {"keypad digit with Ctrl nothing", 100, Qt::ControlModifier, Tool::None, 0, 13, ""},
        {"Ctrl+Z undo", 'Z', Qt::ControlModifier, Tool::None, 0, 13, "undo;"},
        {"Ctrl+Shift+Z redo", 'Z', Qt::ControlModifier | Qt::ShiftModifier, Tool::None, 0, 13, "redo;"},
        {"Z alone nothing", 'Z', Qt::NoModifier, Tool::None, 0, 13, ""},
        {"Ctrl+A selects all", 'A', Qt::ControlModifier, Tool::None, 0, 13, "all;"},
        {"Ctrl+A with a drawing tool selects all", 'A', Qt::ControlModifier, Tool::Rectangle, 0, 13, "all;"},
        {"Ctrl+A goes to the memo while text is the tool", 'A', Qt::ControlModifier, Tool::Text, 0, 13, ""},
        {"A alone nothing", 'A', Qt::NoModifier, Tool::None, 0, 13, ""},
        {"Ctrl+Shift+A nothing", 'A', Qt::ControlModifier | Qt::ShiftModifier, Tool::None, 0, 13, ""},
        {"Ctrl+A as upload key selects, then delivers", 'A', Qt::ControlModifier, Tool::None, 2, 'A', "all;deliver;"},
        {"Ctrl+Z wins over a Ctrl+Z upload key", 'Z', Qt::ControlModifier, Tool::None, 2, 'Z', "undo;"},
        {"Ctrl digit upload key picks the tool and delivers", '4', Qt::ControlModifier, Tool::None, 2, '4', "tool3;deliver;"},
        {"Shift required and held with Ctrl", 13, Qt::ControlModifier | Qt::ShiftModifier, Tool::None, 3, 13, "deliver;"},
        {"Shift required, not held", 13, Qt::ControlModifier, Tool::None, 3, 13, ""},
        {"Alt required and held, text tool", 13, Qt::AltModifier, Tool::Text, 1, 13, "deliver;"},
        {"Ctrl required and held", 116, Qt::ControlModifier, Tool::None, 2, 116, "deliver;"},
        {"modifier index out of range never delivers", 13, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Tool::None, 4, 13, ""},
    };
    // EXPECT keeps the loop going after a failure, and each failure is reported with its row's
    // Name.
    for (const Case& c : cases)
        EXPECT_EQ(press(c.key, c.modifiers, c.tool, c.uploadModifier, c.uploadKey), c.expected) << c.Name;
}

TEST(CommandsForKey, NothingWhileTheEditorIsHidden) {
    // With the editor hidden, even Escape set as the upload key yields no action at all.
    EXPECT_EQ(press(27, Qt::NoModifier, Tool::None, 0, 27, false), "");
    EXPECT_EQ(press('Z', Qt::ControlModifier, Tool::None, 0, 13, false), "");
}

}  // namespace
