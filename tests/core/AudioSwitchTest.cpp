// The audio switch: the look-up in Vrix.audio and the one request to the web
// interface on 127.0.0.1, checked against a real server that records it.

#include "core/AudioSwitch.h"
#include "core/ExternalFiles.h"

#include "CoreFixtures.h"
#include "HttpRecorder.h"

#include <chrono>
#include <cstdio>

using namespace fixtures;
using namespace std::chrono_literals;

namespace {

TEST(Base64, Rfc4648AndRfc7617Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},  // RFC 7617 section 2
        {"\xff\xfe\x01", "//4B"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(base64Encode(v.first), v.second) << v.first;
}

class AudioSwitchTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        std::snprintf(settings.confWebLogin, sizeof settings.confWebLogin, "%s", "viewer");
        std::snprintf(settings.confWebPassword, sizeof settings.confWebPassword, "%s", "s3cret:x");
    }
    int switchTo(int serviceId, const char* language, std::string* log = nullptr)
    {
        int result = 0;
        const std::string text = logOf([&] { result = switchAudio(*app, serviceId, language); });
        if (log != nullptr)
            *log = text;
        return result;
    }
};

TEST_F(AudioSwitchTest, MatchingLineMakesOneRequestWithBasicCredentials)
{
    HttpRecorder server;
    settings.confWebPort = server.port();
    settings.confExternalSearchMode = 0;
    root.write(kAudioPath, "# SID APID CHANNEL LANG\n1 1ff 1 ger\n1 1ff 1 eng\n1 2ff 2 eng\n");

    std::string log;
    EXPECT_EQ(switchTo(1, "eng", &log), 1);
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& request = requests[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /cgi-bin/setAudio?language=0x01ff&channel=1 HTTP/1.0");
    EXPECT_EQ(headerValue(request, "Authorization"), "Basic dmlld2VyOnMzY3JldDp4");  // viewer:s3cret:x

    EXPECT_EQ(log,
              "Vrixd::Scan through Vrix.audio Language: eng\n"
              "Vrixd: LANG+SID MATCH: 1, APID: 1ff, channel 1, lang:eng\n");
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("dmlld2Vy"), std::string::npos);
}

TEST_F(AudioSwitchTest, SidOnlyTakesTheFirstLineOfTheService)
{
    HttpRecorder server;
    settings.confWebPort = server.port();
    settings.confExternalSearchMode = 1;
    root.write(kAudioPath, "2 100 0 eng\n0x6d66 0x12 a ger\n6d66 1ff 1 eng\n");
    std::string log;
    EXPECT_EQ(switchTo(0x6d66, "eng", &log), 1);
    EXPECT_NE(log.find("Vrixd: SID only MATCH: 6d66, APID: 12, channel 10\n"), std::string::npos) << log;
    ASSERT_TRUE(server.waitForRequests(1, 5s));
    EXPECT_EQ(server.requests()[0].rfind("GET /cgi-bin/setAudio?language=0x0012&channel=10 HTTP/1.0\r\n", 0), 0u);
}

TEST_F(AudioSwitchTest, NoRequestWithoutAMatch)
{
    HttpRecorder server;
    settings.confWebPort = server.port();

    struct Case {
        const char* name;
        int useExternalAudio;
        const char* file;  // nullptr: no file
        int result;
        const char* log;
    };
    const Case cases[] = {
        {"switched off", 0, "1 1ff 1 eng\n", -2, "Vrixd: Vrix.audio is disabled. External search aborted.\n"},
        {"no file", 1, nullptr, -1, "Vrixd: WARNING...no external file."},
        {"no line of the service", 1, "2 1ff 1 eng\n1 1ff 1 ger\n1\t1ff\t1\teng\n", 0,
         "Vrixd::Scan through Vrix.audio Language: eng\nVrixd::Nothing found in Vrix.audio\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.confUseExternalAudio = c.useExternalAudio;
        if (c.file != nullptr)
            root.write(kAudioPath, c.file);
        else
            root.remove(kAudioPath);
        std::string log;
        EXPECT_EQ(switchTo(1, "eng", &log), c.result);
        EXPECT_EQ(log, c.log);
    }
    EXPECT_FALSE(server.waitForRequests(1, 300ms));
}

// A web interface that accepts and never answers, or never stops answering,
// or is not there at all: the call returns all the same (well within the
// bound below; its own limit is kAudioRequestTimeoutMs), with result 1.
TEST_F(AudioSwitchTest, DeadOrEndlessWebInterfaceDoesNotHoldTheCall)
{
    root.write(kAudioPath, "1 1ff 1 eng\n");
    for (HttpRecorder::Mode mode : {HttpRecorder::Mode::Silent, HttpRecorder::Mode::Endless}) {
        HttpRecorder server(mode);
        settings.confWebPort = server.port();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(switchTo(1, "eng"), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    }
    int freePort = 0;
    {
        HttpRecorder gone;
        freePort = gone.port();
    }
    settings.confWebPort = freePort;
    EXPECT_EQ(switchTo(1, "eng"), 1);
    settings.confWebPort = 0;
    EXPECT_EQ(switchTo(1, "eng"), 1);
}

TEST(AudioRequest, TextOfTheRequest)
{
    EXPECT_EQ(audioRequest(0x1ff, 1, 8080, "root", "kelp"),
              "GET /cgi-bin/setAudio?language=0x01ff&channel=1 HTTP/1.0\r\n"
              "Host: 127.0.0.1:8080\r\n"
              "Authorization: Basic cm9vdDprZWxw\r\n"
              "\r\n");
    EXPECT_EQ(audioRequest(0x1fff, 0, 80, "", "").substr(0, 50), "GET /cgi-bin/setAudio?language=0x1fff&channel=0 HT");
}

}  // namespace
