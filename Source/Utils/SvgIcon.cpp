#include "Utils/SvgIcon.h"

#include "Utils/NestingLimit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace
{
using Element = juce::XmlElement;

// Walks the document as JUCE's SVG reader would, following beside the element tree the
// references it follows by calling itself: from a "use" element to the element it names
// (which recurses further for another "use" or a text), and from an element with a clip
// path to the "clipPath" element, whose content is read again in its place. Neither may
// lead around a loop or deeper than the limit. Where the reader's choice depends on
// details (which of several style rules applies), every candidate counts.
class ReferenceCheck
{
public:
    ReferenceCheck(const Element& svg, int maxDepth)
        : root(svg)
        , maxDepth(maxDepth)
    {
    }

    bool Passes()
    {
        if (!index(root, true))
            return false;
        if (!findClipPaths())
            return false;
        nodes.resize(elements.size());
        for (const auto& sheet : styleSheets)
            urlInStyleSheets = urlInStyleSheets || sheet.contains("url(");
        collectEdges(root, {}, false);
        return visit(0, 0);
    }

private:
    // The most elements the reader may visit, counting a search for an id as a visit of
    // every element. The most of 803 SVG files on a desktop system is 16,371. Each url an
    // element names costs a search, so many of them make the work grow with the square of
    // the file's size, and references to repeated ids exponentially.
    static constexpr uint64_t kMaxWork = 1000000;

    struct Node
    {
        std::vector<size_t> children;
        std::vector<size_t> references; // the elements the reader may go to from here
        uint64_t searches = 0;          // ids the reader may look for at this element
        size_t height = 0;              // the longest path from here, once known
        uint64_t work = 0;              // elements the reader visits from here, once known
        bool open = false;              // on the path being walked
    };

    const Element& root;
    int maxDepth;
    std::vector<const Element*> elements; // in document order
    std::unordered_map<const Element*, size_t> position;
    // The elements the reader can find for an id: those below the root that are not "defs"
    // elements. It takes the first in document order, but when what it does with that one
    // fails it may go on to a later one.
    std::unordered_map<juce::String, std::vector<size_t>> byId;
    std::vector<size_t> clipPaths;         // those with an id
    std::vector<size_t> cssClips;        // named anywhere in a style sheet
    std::vector<juce::String> styleSheets; // the text of each style element
    bool urlInStyleSheets = false;
    std::vector<Node> nodes;

    // The reader checks some tags with their name space and in any case, others without
    // and exactly; this is true for all of them.
    static bool isTag(const Element& e, const char* name) { return e.getTagNameWithoutNamespace().equalsIgnoreCase(name); }

    bool index(const Element& e, bool isRoot)
    {
        if (isTag(e, "image"))
            return false;
        const size_t at = elements.size();
        elements.push_back(&e);
        position[&e] = at;
        const auto id = e.getStringAttribute("id");
        if (!isRoot && id.isNotEmpty() && !e.hasTagName("defs"))
            byId[id].push_back(at);
        if (isTag(e, "style"))
            styleSheets.push_back(e.getAllSubText());
        for (const auto* child : e.getChildIterator())
            if (!index(*child, false))
                return false;
        return true;
    }

    bool findClipPaths()
    {
        for (const auto& [id, holders] : byId)
        {
            for (const size_t at : holders)
            {
                if (!isTag(*elements[at], "clipPath"))
                    continue;
                // The reader joins its style sheets with line feeds; an id holding one
                // could be named across two of them.
                if (id.containsChar('\n'))
                    return false;
                clipPaths.push_back(at);
                for (const auto& sheet : styleSheets)
                    if (sheet.contains(id))
                    {
                        cssClips.push_back(at);
                        break;
                    }
            }
        }
        return true;
    }

    // The clip paths that the style rules of an element's class can name. The reader looks
    // for "." and the class (in any case), then white space and "{", or "," and the next
    // "{", and reads the rule up to "}". A rule it could only find by reading on into the
    // next style sheet (as may one for a class holding a line feed) counts as one naming
    // every clip path of every sheet.
    void cssClipsOf(const juce::String& className, std::vector<size_t>& out) const
    {
        if (className.containsChar('\n'))
        {
            out.insert(out.end(), cssClips.begin(), cssClips.end());
            return;
        }
        const juce::String selector = "." + className;
        for (const auto& sheet : styleSheets)
        {
            for (int i = sheet.indexOfIgnoreCase(selector); i >= 0; i = sheet.indexOfIgnoreCase(i + 1, selector))
            {
                int next = i + selector.length();
                while (next < sheet.length() && juce::CharacterFunctions::isWhitespace(sheet[next]))
                    ++next;
                int open = -1;
                if (next < sheet.length() && sheet[next] == '{')
                    open = next;
                else if (next < sheet.length() && sheet[next] == ',')
                    open = sheet.indexOfChar(next, '{');
                else if (next < sheet.length())
                    continue;
                const int close = open < 0 ? -1 : sheet.indexOfChar(open, '}');
                if (close < 0)
                {
                    out.insert(out.end(), cssClips.begin(), cssClips.end());
                    return;
                }
                const auto rule = sheet.substring(open + 1, close);
                if (rule.contains("clip-path"))
                    clipsNamedIn(rule, out);
            }
        }
    }

    // The clip paths whose id the text holds: the reader takes an id out of the text,
    // so any clip path it can reach has its id inside it.
    void clipsNamedIn(const juce::String& text, std::vector<size_t>& out) const
    {
        for (const size_t at : clipPaths)
            if (text.contains(elements[at]->getStringAttribute("id")))
                out.push_back(at);
    }

    // The reader takes an element's clip path from its "clip-path" attribute, else from
    // its style attribute, else (without one) from the style sheet rules of its class,
    // else from its parent; its fill and stroke likewise. Where any of them names a url,
    // the reader looks for its id, and once more for a gradient's link.
    void collectEdges(const Element& e, const std::vector<size_t>& inheritedClips, bool urlInherited)
    {
        uint64_t searches = urlInherited ? 3 : 0;
        bool urlHere = false;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            if (e.getAttributeValue(i).contains("url("))
            {
                ++searches;
                urlHere = true;
            }
        if (urlInStyleSheets && e.hasAttribute("class"))
            searches += 3;
        if (e.getStringAttribute("xlink:href").startsWithChar('#'))
            ++searches;

        std::vector<size_t> clips;
        if (e.hasAttribute("clip-path"))
        {
            clipsNamedIn(e.getStringAttribute("clip-path"), clips);
        }
        else
        {
            const auto style = e.getStringAttribute("style");
            if (style.contains("clip-path"))
                clipsNamedIn(style, clips);
            if (style.isEmpty() && e.hasAttribute("class"))
                cssClipsOf(e.getStringAttribute("class"), clips);
            clips.insert(clips.end(), inheritedClips.begin(), inheritedClips.end());
            std::sort(clips.begin(), clips.end());
            clips.erase(std::unique(clips.begin(), clips.end()), clips.end());
        }

        Node& node = nodes[position.at(&e)];
        node.references = clips;
        node.searches = 2 * searches;
        if (isTag(e, "use"))
        {
            const auto link = e.getStringAttribute("xlink:href");
            const auto found = link.startsWithChar('#') ? byId.find(link.substring(1)) : byId.end();
            if (found != byId.end())
                for (const size_t at : found->second)
                {
                    const auto& target = *elements[at];
                    if (isTag(target, "use") || isTag(target, "text") || isTag(target, "tspan"))
                        node.references.push_back(at);
                }
        }
        for (const auto* child : e.getChildIterator())
        {
            node.children.push_back(position.at(child));
            collectEdges(*child, clips, urlInherited || urlHere);
        }
    }

    // Whether every path from this element, `level` steps below the root, stays within
    // the limit (as many steps as elements may be open, the innermost one's content, an
    // empty element or a text, one step further) and the reader's work from here within
    // its budget. The walk goes no deeper than the limit, so it cannot exhaust the stack
    // itself.
    bool visit(size_t at, size_t level)
    {
        Node& node = nodes[at];
        if (level > static_cast<size_t>(maxDepth) || node.open)
            return false;
        if (node.height > 0)
            return level + node.height <= static_cast<size_t>(maxDepth) + 1;
        node.open = true;
        size_t height = 1;
        uint64_t work = 1 + node.searches * elements.size();
        if (work > kMaxWork)
            return false;
        for (const auto* next : { &node.children, &node.references })
            for (const size_t to : *next)
            {
                if (!visit(to, level + 1))
                    return false;
                height = std::max(height, nodes[to].height + 1);
                // Following a reference, the reader first looks for its id among all elements.
                work += nodes[to].work + (next == &node.references ? elements.size() : 0);
                if (work > kMaxWork)
                    return false;
            }
        node.open = false;
        node.height = height;
        node.work = work;
        return true;
    }
};
} // namespace

namespace SvgIcon
{
std::unique_ptr<juce::Drawable> Load(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    const auto plain
        = NestingLimit::PlainXml(juce::String::createStringFromData(data, static_cast<int>(std::min<size_t>(size, INT32_MAX))));
    if (!plain)
        return nullptr;
    const auto svg = juce::parseXMLIfTagMatches(*plain, "svg");
    if (svg == nullptr || !ReferenceCheck(*svg, NestingLimit::kMaxDepth).Passes())
        return nullptr;
    return juce::Drawable::createFromSVG(*svg);
}
} // namespace SvgIcon
