// The new-version notice of the navigation bar, with the application-version list served by
// the local test server.

#include "AppFixture.h"
#include "ServerSupport.h"

namespace
{
// Counts only top-level desktop windows that are alerts with exactly this title, so another alert
// on screen adds nothing to the result.
int NoticesShown()
{
    int shown = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
            shown += alert->getName() == "Quorva for PX-70QR+" ? 1 : 0;
    return shown;
}
} // namespace

struct NoticeCase
{
    const char* serverVersion;
    bool notify;
    int shown;
};

class NewVersionNotice : public AppTest, public ::testing::WithParamInterface<NoticeCase>
{
};

TEST_P(NewVersionNotice, ShownOnceForANewerVersionUnlessSwitchedOff)
{
    const auto expected = GetParam();
    GetAppSettings()->getUserSettings()->setValue(PropertyKeys::NewApp, expected.notify);
    LocalHttpServer http;
    // The list has to be served before the server connection is built on this root, or its first
    // request could find no version document.
    http.ServeBody(ServerTest::AppVersionPath(),
                   ServerTest::AppVersionDocument({ { APPNAME, "9.9.9.9", expected.serverVersion } }));
    BuildDevice(false, http.Root());
    ServerTest::RecordingListener listener;
    server->AddListener(&listener);
    BuildContent();

    // Online alone doesn't prove that a notice won't follow, or that a second one won't; the
    // further requests give a repeat time to appear before the count.
    ASSERT_TRUE(listener.WaitForStatus(ServerStatus::Online));
    // Several monitor periods on, with everything posted so far dispatched.
    EXPECT_TRUE(http.WaitForRequests("/", 4));
    ASSERT_TRUE(DispatchPending());
    EXPECT_EQ(NoticesShown(), expected.shown);
    // The listener and the HTTP server are locals while the connection belongs to the fixture, so
    // the connection must let go of both before the body ends.
    server->RemoveListener(&listener);
    content.reset();
    server.reset();
}

INSTANTIATE_TEST_SUITE_P(Versions, NewVersionNotice,
                         ::testing::Values(NoticeCase { "1.0.0.17", true, 1 }, NoticeCase { "1.0.1.0", true, 1 },
                                           NoticeCase { "1.0.0.16", true, 0 }, NoticeCase { "1.0.0.9", true, 0 },
                                           NoticeCase { "2.0", false, 0 }),
                         [](const auto& info) {
                             std::string name = std::string("server_") + info.param.serverVersion
                                                + (info.param.notify ? "" : "_switched_off");
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: "2.0" switched off becomes server_2_0_switched_off.
                             for (auto& c : name)
                                 c = c == '.' ? '_' : c;
                             return name;
                         });
