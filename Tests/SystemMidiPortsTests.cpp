#include "Device/Common/MidiPorts.h"
#include "Device/Common/Timings.h"
#include "Device/Common/VelkDevice.h"
#include "Device/TonewrightMessages.h"

#include "CommandEngineSupport.h"
#include "MessageLoopFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The process's error output (descriptor 2: ALSA writes there, and so does the framework's
// log when no logger is set) goes into a file for as long as this lives.
class CapturedErrorOutput
{
public:
    CapturedErrorOutput()
    {
        std::fflush(stderr);
        std::cerr.flush();
        path = juce::File::createTempFile(".err").getFullPathName().toStdString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        saved = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedErrorOutput()
    {
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(saved, 2);
        ::close(saved);
        std::remove(path.c_str());
    }

    std::vector<std::string> Lines() const
    {
        std::fflush(stderr);
        std::cerr.flush();
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string path;
    int saved = -1;
};

bool StartsWith(const std::string& line, const std::string& start)
{
    return line.compare(0, start.size(), start) == 0;
}

int CountStarting(const std::vector<std::string>& lines, const std::string& start)
{
    int count = 0;
    for (const auto& line : lines)
        count += StartsWith(line, start) ? 1 : 0;
    return count;
}

const std::string kAlsaLine = "ALSA lib ";
const std::string kMissing = "No MIDI sequencer: ";
const std::string kBack = "The MIDI sequencer is there now ";

// The program's own lines about the sequencer, in the order said, shortened to their start.
std::vector<std::string> SequencerLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> said;
    for (const auto& line : lines)
    {
        if (StartsWith(line, kMissing))
            said.push_back(kMissing);
        else if (StartsWith(line, kBack))
            said.push_back(kBack);
    }
    return said;
}

bool MachineHasASequencer()
{
    return ::access("/dev/snd/seq", F_OK) == 0;
}

// The device's connection poll, counted.
class ScanningDevice : public VelkDevice
{
public:
    explicit ScanningDevice(std::shared_ptr<MidiPorts> ports) : VelkDevice(kMIDIPortNames, std::move(ports)) {}
    ~ScanningDevice() override
    {
        Shutdown();
        WaitForPollThreads();
    }

    void timerCallback() override
    {
        VelkDevice::timerCallback();
        ++scans;
    }

    std::atomic<int> scans { 0 };
};

class SystemMidiPortsTest : public MessageLoopFixture
{
};
} // namespace

// Where ALSA's sequencer device does not exist, every scan for the pedal's ports used to
// make ALSA write its failure to the error output: about a line a second for as long as the
// program ran. Now the program says it once, in its own words.
TEST_F(SystemMidiPortsTest, AMissingSequencerIsToldOnceOverManyScansAndAlsaWritesNothing)
{
    if (MachineHasASequencer())
        GTEST_SKIP() << "this machine has ALSA's sequencer device; the case needs one without it";
    auto fast = Timings::Get();
    fast.pollPeriodMs = 10;
    EngineTest::ScopedTimings timings(fast);

    std::vector<std::string> lines;
    {
        CapturedErrorOutput errors;
        {
            ScanningDevice device(CreateSystemMidiPorts());
            device.Initialize();
            constexpr int kScans = 8;
            ASSERT_TRUE(WaitFor([&] { return device.scans >= kScans; }));
        }
        lines = errors.Lines();
    }
    EXPECT_EQ(CountStarting(lines, kAlsaLine), 0) << "ALSA's lines: " << lines.size() << ", the first: " << (lines.empty() ? "" : lines.front());
    EXPECT_EQ(SequencerLines(lines), std::vector<std::string> { kMissing });
}

// The sequencer's device coming and going while the program runs (a module loaded, a device
// removed): each change is said once, and a lookup while it is missing finds nothing and
// opens nothing. While the device is there, a failure to open the sequencer is ALSA's to
// report, and is not hidden.
TEST_F(SystemMidiPortsTest, EachComingAndGoingOfTheSequencerIsToldOnce)
{
    struct Case
    {
        const char* name;
        std::vector<bool> there; // the device at each lookup
        std::vector<std::string> said;
    };
    const std::vector<Case> cases {
        { "missing throughout", { false, false, false, false }, { kMissing } },
        { "there throughout", { true, true, true }, {} },
        { "missing, then there", { false, false, true, true, true }, { kMissing, kBack } },
        { "there, gone, back, gone", { true, false, false, true, true, false, false }, { kMissing, kBack, kMissing } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::TemporaryFile device;
        const std::string path = device.getFile().getFullPathName().toStdString();
        std::vector<std::string> lines;
        int alsaLinesWhileThere = 0;
        {
            CapturedErrorOutput errors;
            auto ports = CreateSystemMidiPorts(path);
            for (const bool there : c.there)
            {
                if (there)
                    ASSERT_TRUE(device.getFile().replaceWithText("stands in for the sequencer's device"));
                else
                    ASSERT_TRUE(device.getFile().deleteFile());
                const int before = CountStarting(errors.Lines(), kAlsaLine);
                const auto inputs = ports->GetInputNames();
                const auto outputs = ports->GetOutputNames();
                if (there)
                {
                    alsaLinesWhileThere += CountStarting(errors.Lines(), kAlsaLine) - before;
                    continue;
                }
                EXPECT_TRUE(inputs.empty());
                EXPECT_TRUE(outputs.empty());
                EXPECT_EQ(ports->OpenOutput("Midi Through Port-0"), nullptr);
                EXPECT_EQ(ports->OpenInput("Midi Through Port-0", nullptr), nullptr);
                EXPECT_EQ(CountStarting(errors.Lines(), kAlsaLine), before) << "ALSA wrote while the device was missing";
            }
            lines = errors.Lines();
        }
        EXPECT_EQ(SequencerLines(lines), c.said);
        // The file only stands in for the device: ALSA opens its own, which a machine without
        // it cannot, and says so.
        const bool everThere = std::find(c.there.begin(), c.there.end(), true) != c.there.end();
        if (!MachineHasASequencer() && everThere)
        {
            EXPECT_GT(alsaLinesWhileThere, 0) << "ALSA's own report of its failure was hidden";
        }
    }
}
