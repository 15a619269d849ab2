/*
 * Edits table cells in place and checks what reaches the table's list of names. The table is its
 * own model and also the owner the cells read from and write to, so a finished edit arrives in its
 * setText, which stores the text and counts it. The fixture puts the table on the desktop with the
 * keyboard focus; a test then opens an editor with a made-up double click, feeds it keys and ends
 * the edit. Return pads the text to twenty characters, a click elsewhere or a lost focus commits
 * it as typed, and Escape drops it.
 */
#include "GuiFixture.h"
#include "Shell/TWEditableLabelCellComponent.h"
#include "Shell/TWInlineEditableTableListBox.h"

#include <vector>

namespace
{
// A table of names whose cells edit in place, like the pedal's IR list.
class NameTable : public TWInlineEditableTableListBox, public juce::TableListBoxModel
{
public:
    // The base gets no model at first and is given this object only in the body, once the model
    // base and the names exist, because a table may ask its model for rows as soon as it has one.
    NameTable()
        : TWInlineEditableTableListBox("names", nullptr)
    {
        getHeader().addColumn("Name", kNameColumn, 300);
        setModel(this);
    }

    int getNumRows() override { return (int) names.size(); }
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override {}
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}

    // The table owns the component returned here and offers it again on the next refresh. Handing
    // the same cell back is what lets an open editor outlive a refresh. The cast holds because no
    // other type of cell is made here.
    juce::Component* refreshComponentForCell(int row, int columnId, bool, juce::Component* existing) override
    {
        auto* cell = static_cast<TWEditableLabelCellComponent*>(existing);
        if (cell == nullptr)
        {
            cell = new TWEditableLabelCellComponent(*this);
            // Set only when a cell is made, so a limit a test changes later is not put back by a
            // refresh.
            cell->setCharacterLimit(20);
        }
        // Needed on every refresh, since the table may reuse a cell for another row.
        cell->setRowAndColumn(row, columnId);
        return cell;
    }

    // The column comes first here but the row comes first in refreshComponentForCell. Both are
    // plain ints, so the compiler will not notice a swap.
    juce::String getText(int, int row) const override { return names.at((size_t) row); }
    void setText(int columnId, int row, const juce::String& text) override
    {
        EXPECT_EQ(columnId, kNameColumn);
        names.at((size_t) row) = text;
        ++edits;
    }

    // A column id and not a position: the only column sits at index 0 but has id 3, so mixing the
    // two up shows in setText.
    static constexpr int kNameColumn = 3;
    std::vector<juce::String> names { "Room", "Hall", "Plate" };
    // Counts commits, so that a test can wait for one to arrive or see that none did.
    int edits = 0;
};

// Press and current position, and both times, are the same, which makes this a click in place
// without a drag. The event is handed straight to a component's handler and does not pass through
// the window system.
juce::MouseEvent EventOn(juce::Component& component, int clicks)
{
    const juce::Point<float> at(5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, at, now, clicks, false);
}

class InlineEditing : public GuiTest
{
protected:
    void SetUp() override
    {
        table.setBounds(0, 0, 320, 200);
        table.addToDesktop(0);
        table.setVisible(true);
        // The editor commits when it has no focus, so the window must really get it first.
        ASSERT_TRUE(WaitFor([this] {
            // Asked for again on every poll, as the window system may not grant the focus at the
            // first request.
            table.grabKeyboardFocus();
            return table.hasKeyboardFocus(true);
        }));
    }

    // The row must be in view, because a list box keeps components only for the rows it shows.
    TWEditableLabelCellComponent& Cell(int row)
    {
        auto* cell = dynamic_cast<TWEditableLabelCellComponent*>(table.getCellComponent(NameTable::kNameColumn, row));
        EXPECT_NE(cell, nullptr);
        return *cell;
    }

    // Opens the editor of a row's cell with a double click, as the user does.
    juce::TextEditor* StartEditing(int row)
    {
        auto& cell = Cell(row);
        // Called through the base class, where the handler is public; being virtual, it still runs
        // the cell's own version. The result is null if no editor opened, so callers check it.
        static_cast<juce::Component&>(cell).mouseDoubleClick(EventOn(cell, 2));
        return cell.getCurrentTextEditor();
    }

    // Sends one key press per character directly to the editor, so its own filtering and length
    // limit apply.
    void Type(juce::TextEditor& editor, const juce::String& text)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
            editor.keyPressed(juce::KeyPress((int) *p, juce::ModifierKeys(), *p));
    }

    NameTable table;
};
} // namespace

TEST_F(InlineEditing, ShowsTheOwnersText)
{
    EXPECT_EQ(Cell(0).getText(), "Room");
    EXPECT_EQ(Cell(2).getText(), "Plate");
    EXPECT_EQ(Cell(1).findColour(juce::Label::textColourId), juce::Colours::black);
}

TEST_F(InlineEditing, SingleClickSelectsTheRowAndDoesNotEdit)
{
    auto& cell = Cell(1);
    cell.mouseDown(EventOn(cell, 1));
    cell.mouseUp(EventOn(cell, 1));
    EXPECT_EQ(table.getSelectedRow(), 1);
    EXPECT_EQ(cell.getCurrentTextEditor(), nullptr);
}

TEST_F(InlineEditing, ReturnCommitsTheTextPaddedToTwentyCharacters)
{
    juce::TextEditor* editor = StartEditing(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText(), "Room");
    Type(*editor, "AB/"); // replaces the selected text; "/" is no name character
    EXPECT_EQ(editor->getText(), "AB");
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));

    // The label may delete its editor once the edit ends, so the checks from here on go through
    // the table and the cell and leave the old pointer alone.
    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    EXPECT_EQ(table.names[0], "AB" + juce::String::repeatedString(" ", 18));
    EXPECT_EQ(Cell(0).getCurrentTextEditor(), nullptr);
}

TEST_F(InlineEditing, TypingStopsAtTheLimit)
{
    juce::TextEditor* editor = StartEditing(1);
    ASSERT_NE(editor, nullptr);
    Type(*editor, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Of the 26 letters the first 20 stay and the last six are dropped. The text then has its full
    // length, so Return adds no spaces.
    EXPECT_EQ(editor->getText(), "ABCDEFGHIJKLMNOPQRST");
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    EXPECT_EQ(table.names[1], "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(InlineEditing, ClickElsewhereCommitsTheTextAsTyped)
{
    juce::TextEditor* editor = StartEditing(2);
    ASSERT_NE(editor, nullptr);
    Type(*editor, "AB");
    // What the framework does with a click outside a modal component.
    auto* modal = juce::Component::getCurrentlyModalComponent();
    // The cell itself is modal while it is being edited, so it is the one told of a click
    // elsewhere.
    ASSERT_EQ(modal, &Cell(2));
    modal->inputAttemptWhenModal();

    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    EXPECT_EQ(table.names[2], "AB");
}

TEST_F(InlineEditing, LosingTheFocusCommitsTheTextAsTyped)
{
    juce::TextEditor* editor = StartEditing(0);
    ASSERT_NE(editor, nullptr);
    Type(*editor, "Cave");
    table.grabKeyboardFocus();
    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    EXPECT_EQ(table.names[0], "Cave");
}

TEST_F(InlineEditing, ARefreshOfTheTableKeepsTheEditOpen)
{
    juce::TextEditor* editor = StartEditing(1);
    ASSERT_NE(editor, nullptr);
    Type(*editor, "Spring");
    table.updateContent();
    table.repaint();
    table.getHeader().setColumnWidth(NameTable::kNameColumn, 280); // refreshes every cell, later
    EXPECT_TRUE(DispatchPending());
    // The same pointer means that the refresh kept the cell and its editor and did not build new
    // ones.
    ASSERT_EQ(Cell(1).getCurrentTextEditor(), editor);
    EXPECT_EQ(editor->getText(), "Spring");
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    // Return pads "Spring" with spaces, which are trimmed before comparing.
    EXPECT_EQ(table.names[1].trimEnd(), "Spring");
}

TEST_F(InlineEditing, EscapeCancels)
{
    juce::TextEditor* editor = StartEditing(1);
    ASSERT_NE(editor, nullptr);
    Type(*editor, "Gone");
    editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    // No commit will come to wait for, so the wait is for the editor to close; only then does a
    // count of zero mean something.
    EXPECT_TRUE(WaitFor([this] { return Cell(1).getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ(table.edits, 0);
    EXPECT_EQ(table.names[1], "Hall");
    EXPECT_EQ(Cell(1).getText(), "Hall");
}

TEST_F(InlineEditing, ReturnWithALongerTextCommitsItUnchanged)
{
    // Without a limit a text can pass the padded length; Return leaves it alone.
    auto& cell = Cell(0);
    cell.setCharacterLimit(0);
    juce::TextEditor* editor = StartEditing(0);
    ASSERT_NE(editor, nullptr);
    // Thirty characters are ten more than the padded length, so cutting to twenty would show here.
    const juce::String longName = juce::String::repeatedString("X", 30);
    Type(*editor, longName);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(WaitFor([this] { return table.edits == 1; }));
    EXPECT_EQ(table.names[0], longName);
}
