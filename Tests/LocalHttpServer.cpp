/*
 * Plays scripted HTTP answers over plain sockets, so that a client can be driven through delays,
 * cut bodies and dropped connections. An acceptor thread gives each connection it takes a thread,
 * which reads the request, logs its path, copies the matching table entry and acts it out from
 * that copy. One mutex guards the table, the log, the hold state and the stop flag; one condition
 * variable announces new requests, a release and the stop. Socket waits run in short turns,
 * because the condition variable cannot wake a thread blocked on a socket.
 */
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace
{
// Requests larger than this are not ours.
constexpr size_t kMaxRequestBytes = 65536;
// How long the accept and read waits last before they look at the stop flag again.
constexpr int kWakeMs = 50;

// Codes without a case still need some text in the status line: 302 goes out as "302 Status".
const char* reasonOf(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

LocalHttpServer::LocalHttpServer()
{
    // Port 0 lets the system choose, so the real number is known only after binding. If that
    // fails, no acceptor starts and the port stays 0.
    if (!listener.createListener(0, "127.0.0.1"))
    {
        ADD_FAILURE() << "the test server cannot listen on 127.0.0.1";
        return;
    }
    port = listener.getBoundPort();
    acceptor = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so that a thread between testing its condition and going to sleep
        // cannot miss the notification.
        stopping = true;
        changed.notify_all();
    }
    if (acceptor.joinable())
        acceptor.join();
    // No new connection starts once the acceptor has ended.
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The threads are taken out under the lock but joined without it: they need the mutex
        // themselves to see the stop, so joining with it held would deadlock.
        running.swap(connections);
    }
    for (auto& thread : running)
        thread.join();
    listener.close();
}

std::string LocalHttpServer::Root() const
{
    return "http://127.0.0.1:" + std::to_string(port);
}

void LocalHttpServer::Serve(const std::string& path, Response response)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Replaces an earlier entry for the path. A connection that has already copied the old one
    // finishes with it.
    responses[path] = std::move(response);
}

void LocalHttpServer::ServeBody(const std::string& path, const std::string& body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    Serve(path, std::move(response));
}

// The file is read once, here, so later changes to it are not served. An unreadable file fails the
// test, yet the path still gets an entry with status 200.
void LocalHttpServer::ServeFile(const std::string& path, const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        ADD_FAILURE() << "cannot read fixture " << file.getFullPathName();
    ServeBody(path, data.isEmpty() ? std::string() : std::string(static_cast<const char*>(data.getData()), data.getSize()));
}

void LocalHttpServer::Remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    responses.erase(path);
}

int LocalHttpServer::Requests(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(requested.begin(), requested.end(), path));
}

int LocalHttpServer::TotalRequests()
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(requested.size());
}

std::vector<std::string> LocalHttpServer::RequestedPaths()
{
    std::lock_guard<std::mutex> lock(mutex);
    return requested;
}

size_t LocalHttpServer::ReleaseHeld()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Stays set for the server's lifetime. The count returned is still whole, as the woken threads
    // need this mutex before they can lower it.
    heldReleased = true;
    changed.notify_all();
    return heldWaiting;
}

// Counts from the server's start, so requests already logged satisfy it at once. A request is
// logged before its answer goes out, so true does not mean that the client has been answered.
bool LocalHttpServer::WaitForRequests(const std::string& path, int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] {
        return std::count(requested.begin(), requested.end(), path) >= count;
    });
}

void LocalHttpServer::acceptLoop()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
        }
        if (listener.waitUntilReady(true, kWakeMs) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> socket(listener.waitForNextConnection());
        if (socket == nullptr)
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
        // Finished threads stay in the list until the destructor joins them. The lambda is mutable
        // because it moves the socket on to serveConnection, which then owns it.
        connections.emplace_back([this, s = std::move(socket)]() mutable { serveConnection(std::move(s)); });
    }
}

bool LocalHttpServer::readRequest(juce::StreamingSocket& socket, std::string& path)
{
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos)
    {
        if (request.size() > kMaxRequestBytes)
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return false;
        }
        const int ready = socket.waitUntilReady(true, kWakeMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char buffer[4096];
        // The last argument asks for what has arrived instead of blocking until the buffer is
        // full, which a short request would never do.
        const int got = socket.read(buffer, static_cast<int>(sizeof(buffer)), false);
        if (got <= 0)
            return false;
        request.append(buffer, static_cast<size_t>(got));
    }
    // "GET /path?query HTTP/1.1"
    const size_t first = request.find(' ');
    const size_t second = first == std::string::npos ? std::string::npos : request.find(' ', first + 1);
    if (second == std::string::npos)
        return false;
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving "/a?b=1", and the next line
    // leaves "/a". The method is not examined.
    path = request.substr(first + 1, second - first - 1);
    path = path.substr(0, path.find('?'));
    return true;
}

bool LocalHttpServer::sendAll(juce::StreamingSocket& socket, const char* data, size_t size)
{
    size_t sent = 0;
    while (sent < size)
    {
        // MSG_NOSIGNAL: a client that has gone (a download ended at its limit) makes the
        // write fail instead of raising SIGPIPE in the test process.
        const auto n = ::send(socket.getRawSocketHandle(), data + sent, std::min<size_t>(size - sent, 65536), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The socket may be non-blocking: wait until the client has taken some.
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return false;
            }
            if (socket.waitUntilReady(false, kWakeMs) < 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Owns the socket, so every return closes the connection, which is also how the client learns that
// a body without a length has ended.
void LocalHttpServer::serveConnection(std::unique_ptr<juce::StreamingSocket> socket)
{
    std::string path;
    if (!readRequest(*socket, path))
        return;

    Response response;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before the lookup and any wait, so unknown paths and held requests count too.
        requested.push_back(path);
        changed.notify_all();
        const auto found = responses.find(path);
        if (found != responses.end())
            response = found->second;
        else
            response = Response { 404, "not found", {}, -1, false, "text/plain" };
    }

    if (response.hold)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++heldWaiting;
        changed.wait(lock, [this] { return stopping || heldReleased; });
        --heldWaiting;
        if (stopping)
            return;
    }
    if (response.delay.count() > 0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // New requests notify the same variable; the predicate sends the thread back to waiting,
        // so they do not shorten the delay.
        if (changed.wait_for(lock, response.delay, [this] { return stopping; }))
            return;
    }
    if (response.closeWithoutAnswer)
        return;

    const bool announced = !response.noLength && !response.endless;
    // Gives the full size even when the body will be cut: with 100000 bytes and cutAfter 1000, the
    // client is promised 100000 and sees the close after 1000.
    const std::string length = announced ? "Content-Length: " + std::to_string(response.body.size()) + "\r\n" : "";
    const std::string header = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status)
                               + "\r\nContent-Type: " + response.contentType + "\r\n" + length
                               + "Connection: close\r\n\r\n";
    if (!sendAll(*socket, header.data(), header.size()))
        return;
    const size_t bodyBytes = response.cutAfter >= 0 ? std::min(response.body.size(), static_cast<size_t>(response.cutAfter))
                                                    : response.body.size();
    if (response.pace.count() == 0 && !response.endless)
    {
        sendAll(*socket, response.body.data(), bodyBytes);
        return;
    }
    // A piece size of 0 would keep the loop below from advancing. A 10-byte body in pieces of 4
    // goes out as 4, 4 and 2.
    const size_t piece = std::max<size_t>(1, response.pieceBytes);
    do
    {
        for (size_t sent = 0; sent < bodyBytes; sent += piece)
        {
            if (response.pace.count() > 0)
            {
                // The lock must end with this block, as sendAll may take the same mutex.
                std::unique_lock<std::mutex> lock(mutex);
                if (changed.wait_for(lock, response.pace, [this] { return stopping; }))
                    return;
            }
            else
            {
                // Without a pause this is where an endless body notices the stop, since sendAll
                // checks the flag only when the socket is full.
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return;
            }
            if (!sendAll(*socket, response.body.data() + sent, std::min(piece, bodyBytes - sent)))
                return; // the client has gone
        }
    } while (response.endless && bodyBytes > 0);
}
