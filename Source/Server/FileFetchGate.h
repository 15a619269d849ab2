#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

// One fetch per local file at a time. Every IR module shares one icon file, and two records
// of one module share its file: without this, their loading threads would download, write
// and (after a failure) delete the same file at once. A thread that finds the file busy
// waits for the other to finish and then looks at the file again.
class FileFetchGate
{
public:
    class Scope
    {
    public:
        Scope(FileFetchGate& gate, std::string path) : gate(gate), path(std::move(path))
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.released.wait(lock, [this] { return this->gate.busy.count(this->path) == 0; });
            gate.busy.insert(this->path);
        }
        ~Scope()
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.busy.erase(path);
            gate.released.notify_all();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FileFetchGate& gate;
        std::string path;
    };

private:
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> busy;
};
