// The editing half of TextDirection::ReadingOrderTextEditor: caret, selection, keys and the
// mouse on a line the field draws in visual order. Its drawing is in TextDirection.cpp.

#include "Text/ReadingOrderLayout.h"
#include "Text/TextDirection.h"

namespace
{
bool IsWordCharacter(juce::juce_wchar c)
{
    // As the framework's field takes a word: letters, digits and everything beyond ASCII.
    return juce::CharacterFunctions::isLetterOrDigit(c) || c > 128;
}
} // namespace

namespace TextDirection
{
const VisualCaretLine* ReadingOrderTextEditor::visualLine() const
{
    if (isMultiLine() || getPasswordCharacter() != 0)
        return nullptr;
    const juce::String text = getText();
    if (!NeedsOwnLayout(text))
        return nullptr;
    const juce::Font font = getFont();
    if (line == nullptr || text != lineText || font != lineFont)
    {
        // Measured as the line is drawn, so that the caret stands on the letters drawn.
        line = std::make_unique<VisualCaretLine>(text, [font](const juce::String& visual) {
            return VisualLineWidth(font, visual);
        });
        lineText = text;
        lineFont = font;
    }
    return line.get();
}

juce::Rectangle<int> ReadingOrderTextEditor::getCaretRectangleForCharIndex(int index) const
{
    const auto* visual = visualLine();
    if (visual == nullptr)
        return juce::TextEditor::getCaretRectangleForCharIndex(index);
    // The framework's caret at the text's start stands at the line's left end, in the
    // line's place and height.
    const auto start = juce::TextEditor::getCaretRectangleForCharIndex(0);
    const float x = visual->caretX(index);
    const auto caret = juce::Rectangle<float>(x, 0.0f, 2.0f, 1.0f).getSmallestIntegerContainer();
    return start.withX(start.getX() + caret.getX()).withWidth(caret.getWidth());
}

juce::RectangleList<int> ReadingOrderTextEditor::getTextBounds(juce::Range<int> textRange) const
{
    const auto* visual = visualLine();
    if (visual == nullptr)
        return juce::TextEditor::getTextBounds(textRange);
    // The framework's line: where it starts and how high it is.
    const auto whole = juce::TextEditor::getTextBounds({ 0, getTotalNumChars() }).getBounds();
    juce::RectangleList<int> bounds;
    for (const auto& span : visual->spans(textRange))
    {
        const auto x = juce::Rectangle<float>(span.getStart(), 0.0f, span.getLength(), 1.0f).getSmallestIntegerContainer();
        bounds.add({ whole.getX() + x.getX(), whole.getY(), x.getWidth(), whole.getHeight() });
    }
    return bounds;
}

int ReadingOrderTextEditor::indexAt(const VisualCaretLine& visual, int x) const
{
    const int lineLeft = juce::TextEditor::getCaretRectangleForCharIndex(0).getX();
    return visual.indexAt((float) (x - lineLeft));
}

bool ReadingOrderTextEditor::isSelectedAt(float x) const
{
    const auto* visual = visualLine();
    const auto selected = getHighlightedRegion();
    if (visual == nullptr || selected.isEmpty())
        return false;
    const int lineLeft = juce::TextEditor::getCaretRectangleForCharIndex(0).getX();
    const int character = visual->characterAt(x - (float) lineLeft);
    return character >= 0 && selected.contains(character);
}

int ReadingOrderTextEditor::anchor() const
{
    const auto selected = getHighlightedRegion();
    if (selected.isEmpty())
        return getCaretPosition();
    return getCaretPosition() == selected.getStart() ? selected.getEnd() : selected.getStart();
}

void ReadingOrderTextEditor::select(int from, int to)
{
    // The framework scrolls to each caret position it passes through: to `from` first, which
    // may be far off the view. The view is held where it is and then moved only as far as
    // the caret at `to` needs.
    juce::Viewport* view = nullptr;
    for (auto* child : getChildren())
        if ((view = dynamic_cast<juce::Viewport*>(child)) != nullptr)
            break;
    const auto shown = view != nullptr ? view->getViewPosition() : juce::Point<int>();

    newTransaction();
    setCaretPosition(from);
    if (to != from)
        setHighlightedRegion(juce::Range<int>::between(from, to));
    if (view != nullptr)
        view->setViewPosition(shown);
    scrollToMakeSureCursorIsVisible();
}

bool ReadingOrderTextEditor::keyPressed(const juce::KeyPress& key)
{
    const auto* visual = visualLine();
    const auto mods = key.getModifiers();
    const bool arrow = key.isKeyCode(juce::KeyPress::leftKey) || key.isKeyCode(juce::KeyPress::rightKey);
    // The framework's field takes the arrows with at most one of Ctrl and Alt.
    if (visual == nullptr || isReadOnly() || !arrow || (mods.isCtrlDown() && mods.isAltDown()))
        return juce::TextEditor::keyPressed(key);

    const bool right = key.isKeyCode(juce::KeyPress::rightKey);
    const bool selecting = mods.isShiftDown();
    const int caret = getCaretPosition();
    if (mods.isCtrlDown() || mods.isAltDown())
    {
        // Words are steps in reading order: on towards the left in a right-to-left paragraph.
        const bool onwards = right != visual->isRightToLeftAt(caret);
        return onwards ? moveCaretRight(true, selecting) : moveCaretLeft(true, selecting);
    }

    const auto selected = getHighlightedRegion();
    if (!selecting && !selected.isEmpty())
    {
        // The selection gives way to a caret at its end on the arrow's side, as drawn.
        const int other = anchor();
        const bool caretFurther = right ? visual->caretX(caret) > visual->caretX(other)
                                        : visual->caretX(caret) < visual->caretX(other);
        select(caretFurther ? caret : other, caretFurther ? caret : other);
        return true;
    }
    const int to = visual->step(caret, right ? 1 : -1);
    select(selecting ? anchor() : to, to);
    return true;
}

void ReadingOrderTextEditor::mouseDown(const juce::MouseEvent& e)
{
    const auto* visual = visualLine();
    selectingWithMouse = false;
    if (visual == nullptr || (isPopupMenuEnabled() && e.mods.isPopupMenu()))
    {
        juce::TextEditor::mouseDown(e);
        return;
    }

    const int anchorBefore = anchor();
    juce::TextEditor::mouseDown(e);
    // The framework's field places the caret unless the press only gave it the focus, with
    // all its text selected; when it did, it put the caret where its own layout has the
    // pointer.
    const int placedAt = juce::TextEditor::getTextIndexAt(e.getPosition());
    const bool placed = getCaretPosition() == placedAt && (e.mods.isShiftDown() || getHighlightedRegion().isEmpty());
    if (!placed || (visual = visualLine()) == nullptr)
        return;

    const int to = indexAt(*visual, e.x);
    mouseAnchor = e.mods.isShiftDown() ? anchorBefore : to;
    selectingWithMouse = true;
    select(mouseAnchor, to);
}

void ReadingOrderTextEditor::mouseDrag(const juce::MouseEvent& e)
{
    const auto* visual = visualLine();
    if (visual == nullptr || !selectingWithMouse)
    {
        juce::TextEditor::mouseDrag(e);
        return;
    }
    const int to = indexAt(*visual, e.x);
    if (to != getCaretPosition())
        select(mouseAnchor, to);
}

void ReadingOrderTextEditor::mouseUp(const juce::MouseEvent& e)
{
    if (!selectingWithMouse || visualLine() == nullptr)
    {
        selectingWithMouse = false;
        juce::TextEditor::mouseUp(e);
        return;
    }
    // The framework's field moves its caret to where its own layout has the pointer, leaving
    // the selection: the caret goes back to where the press and the drag put it.
    selectingWithMouse = false;
    const int from = anchor();
    const int to = getCaretPosition();
    juce::TextEditor::mouseUp(e);
    if (getCaretPosition() != to || anchor() != from)
        select(from, to);
}

void ReadingOrderTextEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto* visual = visualLine();
    if (visual == nullptr)
    {
        juce::TextEditor::mouseDoubleClick(e);
        return;
    }
    const juce::String text = getText();
    const int length = text.length();
    int start = 0;
    int end = length;
    if (e.getNumberOfClicks() <= 2)
    {
        // The word around the place clicked, in the text's order.
        end = indexAt(*visual, e.x);
        while (end < length && IsWordCharacter(text[end]))
            ++end;
        start = end;
        while (start > 0 && IsWordCharacter(text[start - 1]))
            --start;
    }
    select(end, start);
}
} // namespace TextDirection
