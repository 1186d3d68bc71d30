// The audio switch: the look-up in Vrix.audio and the one request to the web
// interface on 127.0.0.1, checked against a real server that records it.

#include "core/AudioRequester.h"
#include "core/AudioSwitch.h"
#include "core/ExternalFiles.h"

#include "CoreFixtures.h"
#include "support/HttpRecorder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <unistd.h>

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
// or is not there at all: the call hands the request over and returns, with
// result 1, and the stop ends the request under way and joins the thread.
TEST_F(AudioSwitchTest, DeadOrEndlessWebInterfaceDoesNotHoldTheCall)
{
    root.write(kAudioPath, "1 1ff 1 eng\n");
    int freePort = 0;
    {
        HttpRecorder gone;
        freePort = gone.port();
    }
    for (HttpRecorder::Mode mode : {HttpRecorder::Mode::Silent, HttpRecorder::Mode::Hold, HttpRecorder::Mode::Endless}) {
        HttpRecorder server(mode);
        settings.confWebPort = server.port();
        EXPECT_EQ(switchTo(1, "eng"), 1);
        if (mode != HttpRecorder::Mode::Silent) {
            EXPECT_TRUE(server.waitForRequests(1, 10s));
        }
        EXPECT_TRUE(app->audio.threadRunning());
        app->audio.stop();
        EXPECT_FALSE(app->audio.threadRunning());
    }
    for (int port : {freePort, 0}) {
        settings.confWebPort = port;
        EXPECT_EQ(switchTo(1, "eng"), 1);
        app->audio.stop();
    }
}

// A cancellation ends the exchange at once, whatever the state of the
// server: with a time limit of an hour, these calls return only by it.
TEST(LocalHttpRequest, CancellationEndsTheExchange)
{
    int cancel[2];
    ASSERT_EQ(::pipe(cancel), 0);
    ASSERT_EQ(::write(cancel[1], "x", 1), 1);
    constexpr int kHour = 3600 * 1000;
    for (HttpRecorder::Mode mode : {HttpRecorder::Mode::Silent, HttpRecorder::Mode::Hold, HttpRecorder::Mode::Endless}) {
        HttpRecorder server(mode);
        sendLocalHttpRequest(server.port(), audioRequest(1, 1, server.port(), "u", "p"), kHour, cancel[0]);
    }
    ::close(cancel[0]);
    ::close(cancel[1]);
}

// ---- the request thread, with an exchange of the test

// Records what it is handed; the first exchange waits until the test opens
// the gate, and with cutShort set an exchange waits for its cancellation.
class ScriptedExchange {
public:
    void operator()(const AudioRequest& request, int cancelFd)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.push_back(request.text);
        changed_.notify_all();
        changed_.wait(lock, [&] { return gateOpen_; });
        if (cutShort_) {
            lock.unlock();
            pollfd p{cancelFd, POLLIN, 0};
            const bool cancelled = ::poll(&p, 1, -1) == 1;
            lock.lock();
            seen_.back() += cancelled ? " (cut short)" : " (poll failed)";
            changed_.notify_all();
        }
    }
    void open(bool cutShort)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = true;
        cutShort_ = cutShort;
        changed_.notify_all();
    }
    // Waits until n requests were handed over, the last one to its end
    // when it is to be cut short and ends with suffix.
    std::vector<std::string> waitFor(std::size_t n, const std::string& suffix = "")
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 30s, [&] {
            return seen_.size() >= n && seen_[n - 1].size() >= suffix.size() &&
                   seen_[n - 1].compare(seen_[n - 1].size() - suffix.size(), suffix.size(), suffix) == 0;
        });
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
    bool gateOpen_ = false;
    bool cutShort_ = false;
};

TEST(AudioRequester, OneAtATimeAndTheNewestWins)
{
    ScriptedExchange exchange;
    AudioRequester requester([&](const AudioRequest& r, int fd) { exchange(r, fd); });
    requester.submit({1, "A"});
    ASSERT_EQ(exchange.waitFor(1).size(), 1u);
    // While A is under way, B is replaced by C before it was made.
    requester.submit({1, "B"});
    requester.submit({1, "C"});
    exchange.open(false);
    EXPECT_EQ(exchange.waitFor(2), (std::vector<std::string>{"A", "C"}));
    requester.stop();
    EXPECT_EQ(exchange.waitFor(2).size(), 2u);
}

TEST(AudioRequester, ANewerRequestOrTheStopCutsTheOneUnderWayShort)
{
    ScriptedExchange exchange;
    exchange.open(true);
    AudioRequester requester([&](const AudioRequest& r, int fd) { exchange(r, fd); });
    requester.submit({1, "first"});
    ASSERT_EQ(exchange.waitFor(1).size(), 1u);
    requester.submit({1, "second"});
    EXPECT_EQ(exchange.waitFor(2), (std::vector<std::string>{"first (cut short)", "second"}));
    requester.stop();
    EXPECT_EQ(exchange.waitFor(2, " (cut short)"), (std::vector<std::string>{"first (cut short)", "second (cut short)"}));
    EXPECT_FALSE(requester.threadRunning());
    // After a stop (a reload) the next request starts the thread again.
    requester.submit({1, "third"});
    EXPECT_TRUE(requester.threadRunning());
    EXPECT_EQ(exchange.waitFor(3).back(), "third");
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
