#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server for tests, on 127.0.0.1 and a port the system picks. It answers GET
// requests by path (the query is ignored) from a table the test fills: a fixture file or
// a body, with a scripted status, delay and faults. Paths not in the table get 404. Every
// request is counted. Each connection is served on a thread of its own, so a delayed answer
// does not hold up the others; the destructor ends delays early and joins every thread.
class LocalHttpServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        // Waits this long before answering (cut short when the server goes).
        std::chrono::milliseconds delay { 0 };
        // When set, sends the full Content-Length but closes after this many body bytes.
        long cutAfter = -1;
        // Closes the connection without any answer.
        bool closeWithoutAnswer = false;
        // The Content-Type header (pages for a web view need "text/html").
        std::string contentType = "application/octet-stream";
        // When set, the body goes out `pieceBytes` at a time with this pause before each
        // piece: a server that trickles.
        std::chrono::milliseconds pace { 0 };
        size_t pieceBytes = 1;
        // Announces no length and ends the body by closing the connection.
        bool noLength = false;
        // Sends the body again and again, without a length, until the client goes or the
        // server does.
        bool endless = false;
        // The answer is kept until the test lets it go (ReleaseHeld), then waits its delay:
        // a server that stays silent for exactly as long as a test needs, whatever the
        // machine's load. The request is counted at once.
        bool hold = false;
    };

    LocalHttpServer();
    ~LocalHttpServer();

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return port; }
    // "http://127.0.0.1:<port>"
    std::string Root() const;

    // Answers `path` (beginning with "/", as sent: escapes are not decoded).
    void Serve(const std::string& path, Response response);
    void ServeBody(const std::string& path, const std::string& body, int status = 200);
    void ServeFile(const std::string& path, const juce::File& file);
    void Remove(const std::string& path);

    int Requests(const std::string& path);
    int TotalRequests();
    // The paths requested so far, in order.
    std::vector<std::string> RequestedPaths();
    // Lets every held answer go, and those of requests still to come. Returns how many
    // answers were waiting.
    size_t ReleaseHeld();
    // Whether `path` has been requested at least `count` times within the limit.
    bool WaitForRequests(const std::string& path, int count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void acceptLoop();
    void serveConnection(std::unique_ptr<juce::StreamingSocket> socket);
    bool readRequest(juce::StreamingSocket& socket, std::string& path);
    bool sendAll(juce::StreamingSocket& socket, const char* data, size_t size);

    juce::StreamingSocket listener;
    int port = 0;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Response> responses;
    std::vector<std::string> requested;
    bool heldReleased = false;
    size_t heldWaiting = 0;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
