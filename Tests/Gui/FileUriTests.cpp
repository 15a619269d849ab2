// Files dragged out of the program reach the other program as "file" URIs escaped as RFC
// 3986 asks, which GLib (under GIO and most file managers) reads back as the very path.

#include "GuiFixture.h"

#include "Platform/FileUri.h"
#include "Shell/FileDragOutContainer.h"

#include <glib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const juce::String& text)
{
    return text.toStdString();
}

// GLib's escape of the path, every byte but the unreserved ones and "/" as %XX (upper case).
std::string GlibEscaped(const std::string& path)
{
    gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string result = escaped;
    g_free(escaped);
    return "file://" + result;
}

// The path GLib decodes from the URI, or "(refused: ...)".
std::string GlibPath(const std::string& uri)
{
    GError* error = nullptr;
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &hostname, &error);
    if (path == nullptr)
    {
        std::string refused = "(refused: " + std::string(error != nullptr ? error->message : "") + ")";
        g_clear_error(&error);
        return refused;
    }
    std::string result = path;
    if (hostname != nullptr)
        result = "(host " + std::string(hostname) + ") " + result;
    g_free(path);
    g_free(hostname);
    return result;
}

// A name of 1 to 12 characters drawn from what users name files with: every printable and
// control character of ASCII but "/", Latin letters with accents, Japanese, Hebrew,
// Arabic, a combining mark and characters beyond the Basic Multilingual Plane.
juce::String RandomName(std::mt19937& random)
{
    static const std::vector<juce::juce_wchar> others = { 0xE9,   0xDF,   0x3042, 0x6D1E, 0x30FC, 0x5D7,
                                                          0x5D3,  0x627,  0x644,  0x200F, 0x301,  0xFEFF,
                                                          0x1F3B8, 0x20BB7, 0xFF0B, 0x2028 };
    juce::String name;
    const int length = 1 + (int) (random() % 12);
    for (int i = 0; i < length; ++i)
    {
        juce::juce_wchar c = 0;
        if (random() % 3 == 0)
            c = others[random() % others.size()];
        else
            do
                c = (juce::juce_wchar) (1 + random() % 127);
            while (c == '/');
        name += juce::String::charToString(c);
    }
    // The framework reads "." and ".." as steps in the path, not as names.
    return name == "." || name == ".." ? name + "x" : name;
}

// The seed of this run's generated names: QUORVA_FILE_URI_SEED when set (to replay a run
// that failed), otherwise a new one each run.
unsigned SeedForThisRun()
{
    if (const char* given = std::getenv("QUORVA_FILE_URI_SEED"))
        return (unsigned) std::strtoul(given, nullptr, 10);
    return std::random_device()();
}

// A container that carries out the paths it is given.
struct Carrier : FileDragOutContainer
{
    juce::StringArray paths;
    bool carries = true;
    bool filesToDragOut(const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& out, bool& canMoveFiles) override
    {
        out = paths;
        canMoveFiles = true;
        return carries;
    }
};
} // namespace

// Worked by hand from RFC 3986: the unreserved set and "/" stand, every other byte of the
// UTF-8 is %XX in upper case, the host is empty.
TEST(FileUri, EscapesEveryByteOutsideTheUnreservedSetAndTheSeparator)
{
    const struct
    {
        const char* path;
        const char* uri;
    } cases[] = {
        { "/tmp/Hall.wav", "file:///tmp/Hall.wav" },
        { "/tmp/100% Wet.wav", "file:///tmp/100%25%20Wet.wav" },
        { "/tmp/Cab #1.wav", "file:///tmp/Cab%20%231.wav" },
        { "/tmp/Why?.wav", "file:///tmp/Why%3F.wav" },
        { "/tmp/A+B.wav", "file:///tmp/A%2BB.wav" },
        { "/tmp/Mix %2B.wav", "file:///tmp/Mix%20%252B.wav" },
        { "/tmp/a-b_c.d~e", "file:///tmp/a-b_c.d~e" },
        { "/tmp/!$&'()*,;=:@[]", "file:///tmp/%21%24%26%27%28%29%2A%2C%3B%3D%3A%40%5B%5D" },
        { "/tmp/\xe6\xb4\x9e\xe7\xaa\x9f.wav", "file:///tmp/%E6%B4%9E%E7%AA%9F.wav" },
        { "/tmp/\xd7\x97\xd7\x93\xd7\xa8 Room", "file:///tmp/%D7%97%D7%93%D7%A8%20Room" },
        { "/tmp/Line\nBreak\r\t.wav", "file:///tmp/Line%0ABreak%0D%09.wav" },
        { "/tmp/\xf0\x9f\x8e\xb8", "file:///tmp/%F0%9F%8E%B8" },
        { "/tmp/\x7f", "file:///tmp/%7F" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(FileUri::Of(juce::File(juce::String::fromUTF8(c.path)))), c.uri) << c.path;
    EXPECT_EQ(FileUri::Of(juce::File()), juce::String());
}

// Generated names, compared with GLib: the URI is GLib's own escape of the path, and GLib's
// reader (the one GIO's file managers use) gives back the path itself, with no host.
TEST(FileUri, GlibEscapesAsWeDoAndReadsBackEveryGeneratedPath)
{
    const unsigned seed = SeedForThisRun();
    std::mt19937 random(seed);
    for (int i = 0; i < 5000; ++i)
    {
        const auto name = RandomName(random);
        const auto path = "/tmp/" + Utf8(name) + "/" + Utf8(RandomName(random));
        const auto uri = Utf8(FileUri::Of(juce::File(juce::String::fromUTF8(path.c_str()))));
        ASSERT_EQ(uri, GlibEscaped(path)) << "seed " << seed << ", path " << path;
        ASSERT_EQ(GlibPath(uri), path) << "seed " << seed << ", URI " << uri;
    }
    std::cout << "[ seed " << seed << " ] 5000 generated paths" << std::endl;
}

// Every container that lets a drag out goes through one answer to the framework: each of its
// paths as a URI, never a bare path, and nothing when it carries nothing.
TEST(FileUri, ADragOutHandsTheFrameworkTheUriOfEveryPath)
{
    Carrier carrier;
    carrier.paths = { "/tmp/100% Wet.wav", "/tmp/Cab #1" };
    const juce::DragAndDropTarget::SourceDetails details({}, nullptr, {});
    juce::StringArray files;
    bool canMove = false;
    ASSERT_TRUE(carrier.shouldDropFilesWhenDraggedExternally(details, files, canMove));
    EXPECT_TRUE(canMove);
    EXPECT_EQ(Utf8(files.joinIntoString("\n")), "file:///tmp/100%25%20Wet.wav\nfile:///tmp/Cab%20%231");

    carrier.carries = false;
    files.clear();
    EXPECT_FALSE(carrier.shouldDropFilesWhenDraggedExternally(details, files, canMove));
    EXPECT_TRUE(files.isEmpty());
}
