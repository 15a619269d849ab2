#include "Utils/PoolIndex.h"

#include "Utils/FileReplace.h"
#include "Utils/NestingLimit.h"
#include "Utils/Utils.h"

#include <cstring>
#include <limits>

namespace
{
// Walks JUCE's value-tree stream format (ValueTree::writeToStream, var::writeToStream)
// without building anything, and says whether JUCE's reader would read exactly one
// complete tree from the bytes.
class StrictTreeCheck
{
public:
    StrictTreeCheck(const void* data, size_t size) : bytes(static_cast<const juce::uint8*>(data)), size(size) {}

    bool WholeTree()
    {
        return node(1) && position == size;
    }

private:
    // A node: its type, its properties (name and value each), its children.
    bool node(int depth)
    {
        if (depth > NestingLimit::kMaxDepth || !nonEmptyString())
            return false;
        int count = 0;
        // Each property takes at least three bytes, each child at least four.
        if (!compressedInt(count) || count < 0 || static_cast<size_t>(count) > left() / 3)
            return false;
        for (int i = 0; i < count; ++i)
            if (!nonEmptyString() || !value())
                return false;
        if (!compressedInt(count) || count < 0 || static_cast<size_t>(count) > left() / 4)
            return false;
        for (int i = 0; i < count; ++i)
            if (!node(depth + 1))
                return false;
        return true;
    }

    // A var: its byte count, then a marker and the payload. The pools store texts and
    // numbers; arrays (7) and unknown markers are refused.
    bool value()
    {
        int length = 0;
        if (!compressedInt(length) || length < 0 || static_cast<size_t>(length) > left())
            return false;
        if (length == 0)
            return true; // a void value
        const auto marker = bytes[position];
        const size_t payload = static_cast<size_t>(length) - 1;
        switch (marker)
        {
            case 1: // int
                if (payload != 4)
                    return false;
                break;
            case 2: // true
            case 3: // false
            case 9: // undefined
                if (payload != 0)
                    return false;
                break;
            case 4: // double
            case 6: // int64
                if (payload != 8)
                    return false;
                break;
            case 5: // string
                if (!utf8(position + 1, payload))
                    return false;
                break;
            case 8: // binary
                break;
            default:
                return false;
        }
        position += static_cast<size_t>(length);
        return true;
    }

    // OutputStream::writeCompressedInt: a byte with the sign in bit 7 and the count of
    // little-endian bytes that follow (at most 4).
    bool compressedInt(int& out)
    {
        if (left() < 1)
            return false;
        const auto head = bytes[position++];
        const size_t count = head & 0x7F;
        if (count > 4 || left() < count)
            return false;
        juce::uint32 magnitude = 0;
        for (size_t i = 0; i < count; ++i)
            magnitude |= static_cast<juce::uint32>(bytes[position++]) << (8 * i);
        if (magnitude > 0x7FFFFFFFu)
            return false;
        const auto value = static_cast<int>(magnitude);
        out = (head & 0x80) != 0 ? -value : value;
        return true;
    }

    // A zero-terminated UTF-8 text with at least one character.
    bool nonEmptyString()
    {
        const auto* begin = bytes + position;
        const auto* end = static_cast<const juce::uint8*>(std::memchr(begin, 0, left()));
        if (end == nullptr || end == begin)
            return false;
        const auto length = static_cast<size_t>(end - begin);
        if (!utf8(position, length))
            return false;
        position += length + 1;
        return true;
    }

    bool utf8(size_t start, size_t length) const
    {
        if (length == 0)
            return true;
        return Utils::IsWellFormedUtf8(reinterpret_cast<const char*>(bytes + start), length);
    }

    size_t left() const { return size - position; }

    const juce::uint8* bytes;
    size_t size;
    size_t position = 0;
};
} // namespace

juce::ValueTree PoolIndex::Parse(const void* data, size_t size, const juce::Identifier& rootType)
{
    if (data == nullptr || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    if (!StrictTreeCheck(data, size).WholeTree())
        return {};
    auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.hasType(rootType))
        return {};
    return tree;
}

PoolIndex::Loaded PoolIndex::Load(const juce::File& file, const juce::Identifier& rootType, size_t maxSize)
{
    Loaded loaded;
    if (!file.exists())
        return loaded;

    juce::MemoryBlock data;
    if (file.existsAsFile())
    {
        switch (Utils::ReadFileUpTo(file, maxSize, data, &loaded.failure))
        {
            case Utils::FileRead::Read:
                loaded.tree = Parse(data.getData(), data.getSize(), rootType);
                break;
            case Utils::FileRead::Failed:
                // Nothing is known of its content: it may be a good index that the next
                // start can read, so it keeps its place and the pool writes nothing.
                loaded.unreadable = true;
                loaded.notOpened = true;
                return loaded;
            case Utils::FileRead::TooLarge:
                break; // no index is that large: set aside like any other foreign file
        }
    }
    if (loaded.tree.isValid())
        return loaded;

    loaded.unreadable = true;
    const auto aside = file.getParentDirectory().getNonexistentChildFile(file.getFileNameWithoutExtension() + "-unreadable",
                                                                         file.getFileExtension(), false);
    // A plain rename: the file itself is kept, only its name changes.
    if (FileFailures::Move(file, aside, &loaded.failure))
        loaded.setAside = aside;
    return loaded;
}

bool PoolIndex::Save(const juce::File& file, const juce::ValueTree& tree, FileFailure* why)
{
    if (!tree.isValid())
        return false;
    return FileReplace::Write(file, [&tree](juce::FileOutputStream& out) {
        tree.writeToStream(out);
        return true;
    }, why);
}

int PoolIndex::TakeGroupNumber(juce::ValueTree root)
{
    static const juce::Identifier groupCount("GroupCount");
    constexpr int kMax = std::numeric_limits<int>::max();
    const int n = Utils::ReadIntClamped(root.getProperty(groupCount), 1, kMax, 1);
    root.setProperty(groupCount, n < kMax ? n + 1 : n, nullptr);
    return n;
}

bool PoolIndex::IsMarkedBackup(const juce::ValueTree& node)
{
    static const juce::Identifier isBackup("isBackup");
    return Utils::ReadInt(node.getProperty(isBackup), 1, 1).has_value();
}

juce::File PoolIndex::FileInFolder(const juce::File& folder, const juce::String& fileName)
{
    if (fileName.isEmpty() || fileName == "." || fileName == ".." || fileName.containsAnyOf("/\\")
        || fileName.containsChar(0))
        return {};
    const auto file = folder.getChildFile(fileName);
    // getChildFile also reads "~" and other shorthands; only a direct child will do.
    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};
    return file;
}
