#pragma once

// Where a pool's tree view marks that a drag would land, read from what the framework draws
// over the tree: a line (a small circle, then a stroke across the rest of the width) on the
// boundary between rows where the drop is to stand, starting at the depth it is to stand at,
// and an outline around the row of the item that is to hold it. The place the marker shows
// is worked out from the rows as the user sees them, and the tests compare it with the place
// where the drop lands, as the pool shows it and as its index keeps it.

#include "PatchLibrary/PoolTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace PoolDropMarker
{
// A pool as its layout line: entries by name, a group as "[name: its entries]" ("[name: ]"
// when empty).
struct Node
{
    juce::String name;
    bool group = false;
    juce::StringArray entries;
};
using Pool = std::vector<Node>;

inline Pool Parse(const juce::String& layout)
{
    Pool pool;
    auto rest = layout.trim();
    while (rest.isNotEmpty())
    {
        Node node;
        if (rest.startsWithChar('['))
        {
            const auto end = rest.indexOfChar(']');
            const auto inside = rest.substring(1, end);
            node.group = true;
            node.name = inside.upToFirstOccurrenceOf(": ", false, false);
            node.entries.addTokens(inside.fromFirstOccurrenceOf(": ", false, false), " ", "");
            node.entries.removeEmptyStrings();
            rest = rest.substring(end + 1).trim();
        }
        else
        {
            node.name = rest.upToFirstOccurrenceOf(" ", false, false);
            rest = rest.fromFirstOccurrenceOf(" ", false, false).trim();
        }
        pool.push_back(node);
    }
    return pool;
}

inline juce::String Layout(const Pool& pool)
{
    juce::StringArray parts;
    for (const auto& node : pool)
        parts.add(node.group ? "[" + node.name + ": " + node.entries.joinIntoString(" ") + "]" : node.name);
    return parts.joinIntoString(" ");
}

// A place in a pool: the group that holds it (empty: the root) and its index there.
struct Place
{
    juce::String group;
    int index = 0;

    juce::String describe() const
    {
        return (group.isEmpty() ? juce::String("the root") : "group " + group) + " at " + juce::String(index);
    }
};

// What the tree view draws while a drag is over it.
struct Marker
{
    std::optional<juce::Rectangle<int>> line;
    std::optional<juce::Rectangle<int>> outline;
};

// The marker components are the tree view's children other than its viewport, the line made
// first. The line is stroked two pixels thick along its middle: it is seen when that stroke
// is, at least its upper pixel row (a line at the view's top or bottom boundary shows half
// of it). An outline lying wholly outside the tree view is not seen.
inline Marker Read(juce::TreeView& tree)
{
    std::vector<juce::Component*> parts;
    for (auto* child : tree.getChildren())
        if (child != tree.getViewport() && child->isVisible())
            parts.push_back(child);
    Marker marker;
    if (!parts.empty())
    {
        const auto line = parts[0]->getBounds();
        if (line.getCentreY() >= 0 && line.getCentreY() <= tree.getHeight() && line.getX() < tree.getWidth())
            marker.line = line;
    }
    if (parts.size() > 1 && parts[1]->getBounds().intersects(tree.getLocalBounds()))
        marker.outline = parts[1]->getBounds();
    return marker;
}

inline juce::String NameOf(juce::TreeViewItem& item)
{
    auto* poolItem = dynamic_cast<PoolTreeItem*>(&item);
    return poolItem != nullptr ? poolItem->getNode()["name"].toString() : juce::String();
}

// The place the line shows: at the root's depth, among the root's rows; at the depth of an
// open group's entries, among those. A line that is on no boundary of the rows at its depth,
// or at no depth that rows have, shows no place.
inline std::optional<Place> PlaceOfLine(juce::TreeView& tree, juce::Rectangle<int> line)
{
    const auto point = juce::Point<int>(line.getX() + line.getHeight() / 2, line.getCentreY());
    auto* root = tree.getRootItem();
    // Rows of `holder`'s items at `x`: the index before which the boundary `y` lies.
    const auto among = [&](juce::TreeViewItem& holder) -> std::optional<int> {
        const int count = holder.getNumSubItems();
        if (count == 0 || holder.getSubItem(0)->getItemPosition(true).getX() != point.x)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            if (holder.getSubItem(i)->getItemPosition(true).getY() == point.y)
                return i;
        if (holder.getSubItem(count - 1)->getItemPosition(true).getBottom() == point.y)
            return count;
        return std::nullopt;
    };
    if (root == nullptr)
        return std::nullopt;
    if (root->getNumSubItems() == 0)
        return Place { {}, 0 };
    if (const auto index = among(*root))
        return Place { {}, *index };
    for (int i = 0; i < root->getNumSubItems(); ++i)
    {
        auto* group = root->getSubItem(i);
        const auto span = group->getItemPosition(true);
        if (group->isOpen() && point.y > span.getY() && point.y <= span.getBottom())
            if (const auto index = among(*group))
                return Place { NameOf(*group), *index };
    }
    return std::nullopt;
}

// The row of the item named `name` (the root's children and open groups' entries).
inline juce::TreeViewItem* ItemNamed(juce::TreeViewItem& parent, const juce::String& name)
{
    for (int i = 0; i < parent.getNumSubItems(); ++i)
    {
        auto* item = parent.getSubItem(i);
        if (NameOf(*item) == name)
            return item;
        if (auto* inside = ItemNamed(*item, name))
            return inside;
    }
    return nullptr;
}

// What is dragged over the pool.
enum class Drag
{
    OneFile,      // "D", from outside
    TwoFiles,     // "D" and "E", from outside: they make a new group
    EntryOfRoot,  // the root's entry "B", moved
    EntryOfGroup, // the open group's entry "G2", moved
    Group,        // the closed group, moved
    EntryAndGroup, // "B" and the closed group selected, held by "B": both move
};

inline const char* Describe(Drag drag)
{
    switch (drag)
    {
        case Drag::OneFile: return "one file";
        case Drag::TwoFiles: return "two files";
        case Drag::EntryOfRoot: return "B moved";
        case Drag::EntryOfGroup: return "G2 moved";
        case Drag::Group: return "the closed group moved";
        case Drag::EntryAndGroup: return "B and the closed group moved by B";
    }
    return "";
}

// Where the drag would put things, done to the pool's layout as the pool does it: a move
// takes the moved nodes (every selected one, whichever row the pointer holds) out first and
// puts them in in their order, and groups left empty by a move go.
inline std::optional<Pool> Landed(Pool pool, Drag drag, const Place& place, const juce::StringArray& selected,
                                  const juce::String& newGroup)
{
    const auto groupAt = [&](const juce::String& name) -> Node* {
        for (auto& node : pool)
            if (node.group && node.name == name)
                return &node;
        return nullptr;
    };
    if (drag == Drag::OneFile)
    {
        if (place.group.isEmpty())
            pool.insert(pool.begin() + place.index, Node { "D", false, {} });
        else if (auto* group = groupAt(place.group))
            group->entries.insert(place.index, "D");
        return pool;
    }
    if (drag == Drag::TwoFiles || drag == Drag::Group || drag == Drag::EntryAndGroup)
    {
        // Groups hold no groups.
        if (place.group.isNotEmpty())
            return std::nullopt;
        auto index = place.index;
        Pool brought { Node { newGroup, true, { "D", "E" } } };
        if (drag != Drag::TwoFiles)
        {
            // The moved nodes are all the root's.
            brought.clear();
            for (size_t i = pool.size(); i-- > 0;)
                if (selected.contains(pool[i].name))
                {
                    brought.insert(brought.begin(), pool[i]);
                    if (static_cast<int>(i) < index)
                        --index;
                    pool.erase(pool.begin() + static_cast<long>(i));
                }
        }
        pool.insert(pool.begin() + index, brought.begin(), brought.end());
    }
    else
    {
        const auto moved = selected[0];
        auto index = place.index;
        // Out of where it is: the root or a group.
        for (size_t i = 0; i < pool.size(); ++i)
        {
            if (!pool[i].group && pool[i].name == moved)
            {
                if (place.group.isEmpty() && static_cast<int>(i) < index)
                    --index;
                pool.erase(pool.begin() + static_cast<long>(i));
                break;
            }
            const auto at = pool[i].entries.indexOf(moved);
            if (at >= 0)
            {
                if (place.group == pool[i].name && at < index)
                    --index;
                pool[i].entries.remove(at);
                break;
            }
        }
        if (place.group.isEmpty())
            pool.insert(pool.begin() + index, Node { moved, false, {} });
        else if (auto* group = groupAt(place.group))
            group->entries.insert(index, moved);
    }
    if (drag != Drag::OneFile && drag != Drag::TwoFiles)
        pool.erase(std::remove_if(pool.begin(), pool.end(), [](const Node& n) { return n.group && n.entries.isEmpty(); }),
                   pool.end());
    return pool;
}

// The pool under test, shown as "A B C [open: G1 G2] [empty: ] [closed: H1 H2]" with the
// group names the pool gives.
struct Subject
{
    juce::String pool; // names the shots kept for people to look at
    juce::String open, empty, closed, newGroup;
    std::function<void()> start;                     // the pool as above, shown, nothing selected
    std::function<juce::TreeView&()> tree;
    std::function<juce::StringArray(Drag)> files;    // new files "D" (and "E")
    std::function<void(const juce::String&)> select; // the item of that name alone
    std::function<juce::String()> shown;             // the pool's layout
    std::function<juce::String()> onDisk;            // the layout its index file holds
    std::function<bool(std::function<bool()>)> waitFor; // the fixture's WaitFor
};

// Where the pointer is: `fraction` of the way down the row named `row` ("open", "empty" and
// "closed" name the groups), 30 pixels into it, or 10 pixels left of where it starts; no
// row: below the list.
struct Pointer
{
    const char* what;
    const char* row;
    float fraction;
    bool leftOfRow = false;
};

inline const std::vector<Pointer>& Pointers()
{
    static const std::vector<Pointer> pointers = {
        { "the top of A, an entry of the root", "A", 0.1f },
        { "the middle of B, an entry of the root", "B", 0.5f },
        { "below the middle of C, an entry of the root", "C", 0.6f },
        { "the foot of C", "C", 0.9f },
        { "the top of G1, an entry of the open group", "G1", 0.1f },
        { "the middle of G1", "G1", 0.5f },
        { "the foot of G2, the open group's last entry, at its indent", "G2", 0.9f },
        { "the foot of G2, left of its indent", "G2", 0.9f, true },
        { "the top of the open group's header", "open", 0.1f },
        { "the middle of the open group's header", "open", 0.5f },
        { "the foot of the open group's header", "open", 0.9f },
        { "the top of the empty group", "empty", 0.1f },
        { "the middle of the empty group", "empty", 0.5f },
        { "the foot of the empty group", "empty", 0.9f },
        { "the top of the closed group", "closed", 0.1f },
        { "the middle of the closed group", "closed", 0.5f },
        { "the foot of the closed group", "closed", 0.9f },
        { "below the list", nullptr, 0.0f },
    };
    return pointers;
}

// How much of the pool the view shows.
enum class View
{
    Whole,    // every row, with room below the last
    Scrolled, // cut short and scrolled so that the open group's header has its top 6 pixels
              // above the view's top edge, the rows before it out of sight
};

// Cuts the view short and scrolls it as View::Scrolled says; false when the tree never
// showed it so.
inline bool ScrollTheOpenGroupsHeaderPartlyAway(Subject& subject, juce::TreeView& tree)
{
    auto* header = ItemNamed(*tree.getRootItem(), subject.open);
    auto* content = tree.getViewport()->getViewedComponent();
    if (header == nullptr || content == nullptr)
        return false;
    // The tree places its rows when its messages have run.
    int headerTop = 0;
    if (!subject.waitFor([&] {
            headerTop = header->getItemPosition(false).getY();
            return headerTop > 0 && content->getHeight() > headerTop;
        }))
        return false;
    const int hidden = 6;
    // As tall as the rows from the hidden part of the header on: the view can scroll so far.
    tree.setSize(tree.getWidth(), content->getHeight() - headerTop - hidden);
    return subject.waitFor([&] {
        if (tree.getViewport()->getViewPositionY() != headerTop + hidden)
            tree.getViewport()->setViewPosition(0, headerTop + hidden);
        return header->getItemPosition(true).getY() == -hidden;
    });
}

// For every drag and every pointer place in sight: the marker shows a line, at a boundary of
// the rows and at a depth that rows have; an outline only around the group whose entries
// the line stands among; and the drop lands where the line stood, shown and on disk. The
// whole pool in view shows a line for every pointer place; scrolled, where no line can show
// (the place it would mark is out of sight), nothing lands.
inline void ExpectEveryDropLandsWhereTheMarkerShowedIt(Subject& subject, View view = View::Whole)
{
    const bool scrolled = view == View::Scrolled;
    int unmarked = 0;
    int marked = 0;
    for (const auto drag :
         { Drag::OneFile, Drag::TwoFiles, Drag::EntryOfRoot, Drag::EntryOfGroup, Drag::Group, Drag::EntryAndGroup })
    {
        const bool move = drag != Drag::OneFile && drag != Drag::TwoFiles;
        // The selection, the row the pointer holds first.
        const auto selected = drag == Drag::EntryOfRoot     ? juce::StringArray("B")
                              : drag == Drag::EntryOfGroup  ? juce::StringArray("G2")
                              : drag == Drag::Group         ? juce::StringArray(subject.closed)
                              : drag == Drag::EntryAndGroup ? juce::StringArray("B", subject.closed)
                                                            : juce::StringArray();
        for (const auto& pointer : Pointers())
        {
            SCOPED_TRACE(juce::String(Describe(drag)) + " over " + pointer.what);
            // Each case on its own: a failed one leaves the others to run.
            if (scrolled && pointer.row == nullptr)
                continue; // no room below the list
            [&] {
                subject.start();
                const auto start = subject.shown();
                const auto startOnDisk = subject.onDisk();
                auto& tree = subject.tree();
                if (scrolled)
                {
                    ASSERT_TRUE(ScrollTheOpenGroupsHeaderPartlyAway(subject, tree)) << "the view never scrolled";
                }
                juce::String description;
                if (move)
                {
                    subject.select(selected[0]);
                    for (int i = 1; i < selected.size(); ++i)
                        ItemNamed(*tree.getRootItem(), selected[i])->setSelected(true, false);
                    auto* item = ItemNamed(*tree.getRootItem(), selected[0]);
                    ASSERT_NE(item, nullptr);
                    description = item->getDragSourceDescription().toString();
                }

                // Below the list: under the last row, the closed group's.
                const juce::String row = pointer.row != nullptr ? pointer.row : "closed";
                const auto name = row == "open" ? subject.open : row == "empty" ? subject.empty
                                                                               : row == "closed" ? subject.closed : row;
                auto* item = ItemNamed(*tree.getRootItem(), name);
                ASSERT_NE(item, nullptr) << "no row " << name;
                juce::Point<int> at;
                // Out of sight (the view scrolled, once it has placed its rows): no pointer is there.
                const auto outOfSight = [&] { return scrolled && (at.y < 0 || at.y >= tree.getHeight()); };
                // The tree places its rows when its messages have run.
                ASSERT_TRUE(subject.waitFor([&] {
                    const auto bounds = item->getItemPosition(true);
                    at = { pointer.leftOfRow ? bounds.getX() - 10 : bounds.getX() + 30,
                           bounds.getY() + juce::roundToInt(pointer.fraction * (float) item->getItemHeight()) };
                    return bounds.getHeight() > 0 && (outOfSight() || tree.getItemAt(at.y) == item);
                })) << "the tree never showed " << name;
                if (outOfSight())
                    return;
                if (pointer.row == nullptr)
                    at = { 40, tree.getHeight() - 10 };

                const juce::DragAndDropTarget::SourceDetails details(description, &tree, at);
                const auto files = move ? juce::StringArray() : subject.files(drag);
                if (move)
                    tree.itemDragMove(details);
                else
                    tree.fileDragMove(files, at.x, at.y);
                const auto marker = Read(tree);
                if (scrolled && !marker.line.has_value())
                {
                    ++unmarked;
                    EXPECT_FALSE(marker.outline.has_value()) << "an outline at " << marker.outline->toString() << " without a line";
                    if (move)
                        tree.itemDropped(details);
                    else
                        tree.filesDropped(files, at.x, at.y);
                    EXPECT_EQ(subject.shown(), start) << "dropped where no marker showed";
                    EXPECT_EQ(subject.onDisk(), startOnDisk);
                    return;
                }
                ASSERT_TRUE(marker.line.has_value()) << "no line drawn";
                ++marked;
                // The line is drawn where its component stands; some of the shots are kept.
                const auto shot = tree.createComponentSnapshot(tree.getLocalBounds(), true, 1.0f);
                const auto ink = shot.getPixelAt(marker.line->getRight() - 20,
                                                 std::min(marker.line->getCentreY(), tree.getHeight() - 1));
                const auto colour = tree.findColour(juce::TreeView::dragAndDropIndicatorColourId);
                EXPECT_LT(std::abs(ink.getRed() - colour.getRed()) + std::abs(ink.getGreen() - colour.getGreen())
                              + std::abs(ink.getBlue() - colour.getBlue()),
                          12)
                    << "the line is not drawn at " << marker.line->toString();
                if (juce::String(pointer.what).startsWith("the middle of"))
                {
                    const auto folder = juce::File(QUORVA_SCREENSHOT_DIR).getChildFile("pool_drop_marker");
                    folder.createDirectory();
                    const auto name = (subject.pool + (scrolled ? " scrolled " : " ") + Describe(drag) + " over " + pointer.what)
                                          .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                                          .replaceCharacter(' ', '_');
                    juce::FileOutputStream out(folder.getChildFile(name + ".png"));
                    // The stream opens at the end of an older shot.
                    if (out.openedOk() && out.setPosition(0) && out.truncate().wasOk())
                        juce::PNGImageFormat().writeImageToStream(shot, out);
                }
                const auto place = PlaceOfLine(tree, *marker.line);
                ASSERT_TRUE(place.has_value()) << "a line at " << marker.line->toString() << " is at no place among the rows";
                if (place->group.isEmpty())
                {
                    EXPECT_FALSE(marker.outline.has_value()) << "an outline at " << marker.outline->toString()
                                                             << " while the line stands among the root's rows";
                }
                else
                {
                    auto* group = ItemNamed(*tree.getRootItem(), place->group);
                    ASSERT_NE(group, nullptr);
                    const auto row = group->getItemPosition(true).withHeight(group->getItemHeight());
                    EXPECT_EQ(marker.outline.value_or(juce::Rectangle<int>()), row) << "the outline is not around " << place->group;
                }
                const auto expected = Landed(Parse(start), drag, *place, selected, subject.newGroup);
                ASSERT_TRUE(expected.has_value()) << "the marker shows " << place->describe() << ", where this cannot go";

                if (move)
                    tree.itemDropped(details);
                else
                    tree.filesDropped(files, at.x, at.y);
                EXPECT_FALSE(Read(tree).line.has_value()) << "the line outlived the drop";
                EXPECT_EQ(subject.shown(), Layout(*expected)) << "the marker showed " << place->describe();
                EXPECT_EQ(subject.onDisk(), Layout(*expected));
            }();
        }
    }
    // Scrolled, the places before the open group are out of sight; the rest show.
    if (scrolled)
    {
        std::cout << "[ scrolled ] " << marked << " drops marked and landed, " << unmarked << " neither\n";
        EXPECT_GT(unmarked, 0);
        EXPECT_GT(marked, unmarked);
    }
}
} // namespace PoolDropMarker
